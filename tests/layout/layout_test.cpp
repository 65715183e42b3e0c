// The tree keeps its layers, and the check sees each kind of breach in a small tree of its own.
#include "include_graph.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

// A source tree in a fresh folder of its own. The destructor removes it with all it holds, so no
// row sees the files of the row before.
struct small_tree {
    fs::path root;
    small_tree() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/layout-XXXXXX";
        root = mkdtemp(name);
    }
    ~small_tree() { fs::remove_all(root); }
    void file(const std::string& path, const std::string& text) {
        // An ofstream creates a file but not its folders. Opening it also empties an existing
        // file, so a second call for the same path replaces the text.
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    }
};
} // namespace

TEST(Layout, TheTreeKeepsItsLayers) {
    std::vector<std::string> faults = layering_faults(VORNAL_SOURCE_DIR);
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

// Each breach, alone in a tree that is otherwise in order, is found and named.
TEST(Layout, EachBreachIsFound) {
    // Each fault is looked for as a part of the joined report, so a row may give just the telling
    // piece. The circle's row stops at "a circle: " and leaves open the module at which the walk
    // enters.
    struct row {
        const char* what;
        const char* path;
        const char* text;
        const char* fault;
    } rows[] = {
        {"machine names the host", "machine/pc/bus.cpp", "#include \"clock/clock.h\"\n",
         "machine/pc/bus.cpp includes clock/clock.h: the machine names host/clock/clock.h"},
        {"machine names a program", "machine/pc/bus.cpp", "#include \"vornal/control/main.h\"\n",
         "the machine names programs/vornal/control/main.h"},
        {"host names a program", "host/input/file.cpp", "#include \"vornal/control/main.h\"\n",
         "host/input/file.cpp includes vornal/control/main.h: the host names programs/"},
        {"an arrow up the rooms", "host/clock/clock.cpp", "#include \"start/start.h\"\n",
         "host/clock/clock.cpp includes start/start.h: up from clock to start"},
        {"a file in no room", "host/loose.cpp", "",
         "host/loose.cpp lies in none of the host's rooms"},
        {"a program names another's", "programs/avgspec/main.cpp",
         "#include \"vornal/control/main.h\"\n",
         "programs/avgspec/main.cpp includes vornal/control/main.h: a program names programs/vornal/control/main.h"},
        {"a program names the host's inside", "programs/avgspec/main.cpp",
         "#include \"clock/clock.h\"\n", "a program names host/clock/clock.h"},
        {"a circle inside a room", "host/console/keys.h", "#include \"console/lines.h\"\n",
         "a circle: "},
    };
    for (const row& r : rows) {
        small_tree t;
        // The tree in order holds the headers that the rows name. lines.h already includes keys.h,
        // which is allowed within a room; the last row closes the circle by making keys.h include
        // lines.h.
        t.file("machine/pc/bus.h", "");
        t.file("programs/vornal/control/main.h", "");
        t.file("host/start/start.h", "");
        t.file("host/clock/clock.h", "");
        t.file("host/clock/clock.cpp", "#include \"clock/clock.h\"\n");
        t.file("host/console/lines.h", "#include \"console/keys.h\"\n");
        t.file("host/console/keys.h", "");
        // Checked before the breach goes in, so that a fault found afterwards comes from the row's
        // own file.
        std::vector<std::string> clean = layering_faults(t.root);
        EXPECT_TRUE(clean.empty()) << r.what << ": " << joined(clean);
        t.file(r.path, r.text);
        // The row's text has just replaced clock.cpp, so it is written again with its own header's
        // include in front. The added include goes from clock, index 9 in host_rooms, to start,
        // index 0, and a lower index is a room above.
        if (std::string(r.path) == "host/clock/clock.cpp")
            t.file(r.path, std::string("#include \"clock/clock.h\"\n") + r.text);
        std::string found = joined(layering_faults(t.root));
        EXPECT_NE(found.find(r.fault), std::string::npos) << r.what << ":\n" << found;
    }
}
