// Stands in for the loader in a run folder: writes the command line it was given to
// loader-args.txt, one argument a line, then runs the real loader ./intel.real with it.
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    FILE* f = std::fopen("loader-args.txt", "w");
    if (!f) return 3;
    for (int i = 0; i < argc; i++) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    execv("./intel.real", argv);
    return 4;
}
