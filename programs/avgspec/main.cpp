// avgspec, the averaging analyser: a reference spectrum, then every new spectrum normalised
// to it and averaged exponentially, as a dot trace on the CGA screen.
#include "avgspec/program_flow.h"
#include "pc/machine.h"

int main(int, char** argv) {
    machine_start("avgspec");
    avgspec_run(argv[0]);
}
