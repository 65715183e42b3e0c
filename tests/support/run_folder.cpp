/*
 * Gives each test a temporary folder and fills it with the files a program expects to find. The
 * folder lives as long as its object, and a test that enters it is taken back out before it is
 * deleted. After a failure it stays on disk for inspection, its path printed.
 */
#include "run_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "program_run.h"

namespace fs = std::filesystem;

// Describes the same board as assemble_machine powers on: window d000, port 300, 25 MHz.
const std::string usual_board_def = "d000\n300\n25e6\n";

scratch_folder::scratch_folder() {
    std::string pattern = (fs::temp_directory_path() / "vornal-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    path_ = pattern;
}

scratch_folder::~scratch_folder() {
    std::error_code ignored;
    // Errors are ignored throughout, since an exception leaving a destructor would end the whole
    // test program.
    if (!previous_.empty()) fs::current_path(previous_, ignored);
    if (testing::Test::HasFailure()) {
        std::fprintf(stderr, "scratch folder kept: %s\n", path_.c_str());
        return;
    }
    // Whatever a test made unreadable must be removable again.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void scratch_folder::enter() {
    // Only the first call remembers where the test came from; a second would otherwise record the
    // scratch folder itself.
    if (previous_.empty()) previous_ = fs::current_path().string();
    fs::current_path(path_);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void copy_file(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void prepare_run_folder(const std::string& folder, const std::string& program,
                        const std::string& board_def) {
    if (program == "vornal") {
        write_file(folder + "/board.def", board_def);
        copy_file(generated_image("fft512.hex"), folder + "/fft512.hex");
    } else if (program == "avgspec") {
        copy_file(built_program("intel"), folder + "/intel");
        copy_file(generated_image("ffthy"), folder + "/ffthy");
    } else {
        throw std::invalid_argument("no run folder known for " + program);
    }
}
