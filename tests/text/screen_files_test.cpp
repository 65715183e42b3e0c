// Screen and palette files: the round trip, the layout on disk, the names, every way a load
// can fail, and saves that fail without losing the file already there.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vornal/ega/primitives.h"
#include "vornal/ega/screen_files.h"
#include "run_folder.h"
#include "screen_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

// Saves, loads and damages screen files in a scratch folder, and compares the adapter's pixels,
// palette registers and palette shadow with the bytes on disk. A full file is 16 palette bytes
// followed by four plane sections of 28000 bytes (80 bytes times 350 lines), 112016 in all. Loads
// are given a name without its extension, while saves take the name as it stands. Checks that end
// the process, limit its resources or drop its user rights run in a child, so that the test
// process itself goes on unaffected.
constexpr size_t file_size = 16 + 4 * 28000;

class ScreenFiles : public screen_test {
protected:
    scratch_folder folder;
    // Initialised from folder, so it has to stay declared after it: members are built in the order
    // of their declaration.
    const std::string dir = folder.path();
    std::string at(const std::string& name) const { return dir + "/" + name; }
    // The order of names is whatever readdir gives, so comparing the result directly suits a
    // folder expected to hold at most one file.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.emplace_back(e->d_name);
            closedir(d);
        }
        return names;
    }
};

bytes read_bytes(const std::string& path) {
    // A file that cannot be opened reads as an empty vector, which a size check then catches.
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const bytes& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
}

// A screen with every colour in use and no two planes alike.
void draw_test_screen() {
    // Sixteen bars of 40 pixels fill the 640 columns exactly; the last covers 600..639.
    for (int i = 0; i < 16; ++i) fill_box(int16_t(40 * i), 0, int16_t(40 * i + 39), 349, int16_t(i));
    for (int i = 0; i < 60; ++i) draw_line(int16_t(i * 10), 0, 639, int16_t(349 - i * 5), int16_t(i));
}

std::vector<int> all_pixels() {
    std::vector<int> p;
    p.reserve(640 * 350);
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) p.push_back(ega_pixel(x, y));
    return p;
}

bytes palette_registers() {
    bytes p;
    for (int i = 0; i < 16; ++i) p.push_back(ega_palette_reg(i));
    return p;
}

void set_test_palette(uint8_t first) {
    // Entries 1 to 15 have both top bits set, for example 0xC0 | 9 = 0xC9 for entry 3, so the
    // unmasked shadow can be told from the 6-bit register. Entry 0 is chosen by the caller because
    // its bit 7 decides whether a screen load accepts the file.
    for (int i = 0; i < 16; ++i) set_palette(int16_t(i), int16_t(i == 0 ? first : 0xC0 | (i * 3)));
}

} // namespace

TEST_F(ScreenFiles, save_and_load_round_trip) {
    draw_test_screen();
    set_test_palette(0x07);
    // Copied before the save and load, because a load rewrites the shadow with masked values.
    bytes shadow(palette_shadow, palette_shadow + 16);
    std::vector<int> screen = all_pixels();
    ASSERT_EQ(save_screen_file(at("pic.scr").c_str()), 1);
    EXPECT_EQ(ega_graphics_reg(ega_gc_read_map_select), 0) << "reads must see plane 0 again";

    bytes file = read_bytes(at("pic.scr"));
    ASSERT_EQ(file.size(), file_size);
    EXPECT_EQ(bytes(file.begin(), file.begin() + 16), shadow) << "the shadow, unmasked";
    // The file holds the planes in the order 0, 2, 1, 3, so the section at offset 28016 is plane
    // 2, not plane 1.
    const int order[4] = {0, 2, 1, 3};
    for (int section = 0; section < 4; ++section)
        for (uint32_t i = 0; i < 28000; i += 997)
            ASSERT_EQ(file[16 + 28000 * section + i], ega_plane_byte(order[section], i))
                << "section " << section << " offset " << i;

    set_video_mode(0x10);
    // Entry 0 now differs from the saved 0x07, so the load has to bring it back.
    set_test_palette(0);
    ASSERT_EQ(read_screen_file(at("pic").c_str()), 1);
    EXPECT_EQ(all_pixels(), screen);
    for (int i = 0; i < 16; ++i) {
        // The file keeps the top two bits and the load drops them: a saved 0xC3 comes back as 0x03
        // in both the register and the shadow.
        EXPECT_EQ(ega_palette_reg(i), shadow[i] & 0x3F) << i;
        EXPECT_EQ(palette_shadow[i], shadow[i] & 0x3F) << i;
    }
}

TEST_F(ScreenFiles, a_plane_section_shows_as_its_plane_bit) {
    struct {
        size_t section_offset;
        int colour;
    } cases[] = {{16, 1}, {28016, 4}, {56016, 2}, {84016, 8}};
    for (auto t : cases) {
        bytes file(file_size, 0);
        // 0x81 lights the first and last pixel of a byte, x = 0 and 7 in byte 0. Only every third
        // byte is set, so byte 1 leaves x = 8 dark. This catches a reversed bit order or a shifted
        // offset.
        for (size_t i = 0; i < 28000; i += 3) file[t.section_offset + i] = 0x81;
        write_bytes(at("planes.scr"), file);
        ASSERT_EQ(read_screen_file(at("planes").c_str()), 1);
        EXPECT_EQ(ega_pixel(0, 0), t.colour);
        EXPECT_EQ(ega_pixel(1, 0), 0);
        EXPECT_EQ(ega_pixel(7, 0), t.colour);
        EXPECT_EQ(ega_pixel(8, 0), 0);
        for (int y = 0; y < 350; y += 7)
            for (int x = 0; x < 640; x += 3) ASSERT_TRUE(ega_pixel(x, y) == 0 || ega_pixel(x, y) == t.colour);
    }
}

TEST_F(ScreenFiles, palette_bytes_are_masked_to_6_bits) {
    bytes palette(16, 0x01);
    palette[0] = 0x3F;
    palette[3] = 0xC5;
    write_bytes(at("pal.scr"), palette);
    ASSERT_EQ(read_pallete_file(at("pal").c_str()), 1);
    EXPECT_EQ(ega_palette_reg(3), 0x05);
    EXPECT_EQ(palette_shadow[3], 0x05);
    EXPECT_EQ(ega_palette_reg(0), 0x3F);

    palette[0] = 0x80 | 0x02; // bit 7 refuses a screen load, not a palette load
    write_bytes(at("pal.scr"), palette);
    ASSERT_EQ(read_pallete_file(at("pal").c_str()), 1);
    EXPECT_EQ(ega_palette_reg(0), 0x02);
}

TEST_F(ScreenFiles, loaders_always_append_the_extension) {
    // Two files with different contents show which one was opened: asking for "pic.scr" has to
    // reach "pic.scr.scr" and its 0x22.
    write_bytes(at("pic.scr"), bytes(16, 0x11));
    write_bytes(at("pic.scr.scr"), bytes(16, 0x22));
    ASSERT_EQ(read_pallete_file(at("pic").c_str()), 1);
    EXPECT_EQ(ega_palette_reg(5), 0x11);
    ASSERT_EQ(read_pallete_file(at("pic.scr").c_str()), 1);
    EXPECT_EQ(ega_palette_reg(5), 0x22);
    EXPECT_EQ(read_screen_file(at("pic.scr.scr").c_str()), 0) << "pic.scr.scr.scr is not there";
}

TEST_F(ScreenFiles, failed_loads) {
    draw_test_screen();
    set_test_palette(0x01);
    std::vector<int> screen = all_pixels();
    bytes palette = palette_registers();
    bytes fresh(16, 0x09);

    struct {
        const char* what;
        bytes content; // empty: no file at all
        // The palette takes effect before the planes are read, so a file cut short inside a plane
        // still changes it. A file with under 16 bytes, or with bit 7 set in byte 0, is refused
        // before that.
        bool palette_changes;
    } cases[] = {
        {"missing file", {}, false},
        {"15 bytes", bytes(15, 0x09), false},
        {"bit 7 of byte 0", [] { bytes b(file_size, 0x09); b[0] = 0x89; return b; }(), false},
        {"palette only", fresh, true},
        {"plane 0 short", [] { bytes b(16 + 27999, 0x09); return b; }(), true},
        {"plane 3 short", [] { bytes b(file_size - 1, 0x09); return b; }(), true},
    };
    for (const auto& t : cases) {
        if (t.content.empty())
            unlink(at("bad.scr").c_str());
        else
            write_bytes(at("bad.scr"), t.content);
        EXPECT_EQ(read_screen_file(at("bad").c_str()), 0) << t.what;
        // This also holds for the file that lacks only its last byte, so no plane may reach the
        // screen until all four have been read.
        EXPECT_EQ(all_pixels(), screen) << t.what << ": the screen is unchanged";
        EXPECT_EQ(palette_registers(), t.palette_changes ? fresh : palette) << t.what;
        expect_registers_at_rest();
        // Puts the starting palette back for the next case, since some cases replace it.
        for (int i = 0; i < 16; ++i) set_palette(int16_t(i), palette[i]);
    }
    unlink(at("bad.scr").c_str());
    EXPECT_EQ(read_pallete_file(at("bad").c_str()), 0);
    write_bytes(at("bad.scr"), bytes(15, 0x09));
    EXPECT_EQ(read_pallete_file(at("bad").c_str()), 0);
    EXPECT_EQ(palette_registers(), palette);
}

TEST_F(ScreenFiles, names_of_58_characters_fit_and_59_end_the_program) {
    // Relative names, so that the length is the caller's name alone.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::string name58(58, 'n');
    write_bytes(name58 + ".scr", bytes(16, 0x04));
    EXPECT_EQ(read_pallete_file(name58.c_str()), 1);
    EXPECT_EQ(read_screen_file(name58.c_str()), 0); // the palette alone: plane 0 short
    std::string name59(59, 'n');
    // EXPECT_EXIT runs the call in a child process, so the exit with 255 leaves this test running;
    // the pattern is matched against what the child wrote to stderr.
    EXPECT_EXIT(read_pallete_file(name59.c_str()), ::testing::ExitedWithCode(255),
                "^read_pallete_file pathname too long$");
    EXPECT_EXIT(read_screen_file(name59.c_str()), ::testing::ExitedWithCode(255),
                "^read_screen_file pathname too long$");
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(here), 0);
}

TEST_F(ScreenFiles, graphics_fatal_prints_the_message_alone) {
    EXPECT_EXIT(graphics_fatal("%s %d", "no room", 7), ::testing::ExitedWithCode(255),
                "^no room 7$");
}

TEST_F(ScreenFiles, short_memory_for_the_plane_buffers_ends_the_program) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator does not survive an address-space limit";
#else
    write_bytes(at("pic.scr"), bytes(file_size, 0));
    std::string path = at("pic");
    auto load_with_memory_short = [&] {
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            std::ifstream statm("/proc/self/statm");
            unsigned long pages = 0;
            statm >> pages;
            // The first field of statm is the address space in use, counted in pages. The limit is
            // set 4 MiB above it, so the allocation loop soon runs dry: 10000 pages of 4096 bytes
            // would give 40960000 + 4194304 bytes.
            limit.rlim_cur = pages * uint64_t(sysconf(_SC_PAGESIZE)) + (4 << 20);
            setrlimit(RLIMIT_AS, &limit);
            // Take every block the limit allows, then give one back: enough for opening the
            // file, too little for a plane buffer.
            void* last = nullptr;
            while (void* block = malloc(16384)) last = block;
            free(last);
            read_screen_file(path.c_str());
    };
    EXPECT_EXIT(load_with_memory_short(), ::testing::ExitedWithCode(255),
                "^dynamische storage overflow$");
#endif
}

TEST_F(ScreenFiles, save_into_a_missing_folder_returns_0) {
    EXPECT_EQ(save_screen_file(at("no/such/folder/pic.scr").c_str()), 0);
    // An empty name makes the path the scratch folder itself with a slash at the end.
    EXPECT_EQ(save_screen_file(at("").c_str()), 0) << "a folder is not replaced";
    EXPECT_TRUE(files().empty());
}

TEST_F(ScreenFiles, save_uses_the_name_unchanged_and_replaces_the_old_file) {
    write_bytes(at("shot"), bytes(10, 0xEE));
    draw_test_screen();
    ASSERT_EQ(save_screen_file(at("shot").c_str()), 1);
    EXPECT_EQ(read_bytes(at("shot")).size(), file_size);
    // A single name in the folder shows that no temporary file stays behind and no extension was
    // added.
    EXPECT_EQ(files(), std::vector<std::string>{"shot"});
    EXPECT_EQ(access(at("shot").c_str(), R_OK | W_OK), 0);
}

TEST_F(ScreenFiles, a_failed_save_keeps_the_old_file_and_leaves_no_temporary) {
    bytes old(file_size, 0x5A);
    write_bytes(at("keep.scr"), old);
    draw_test_screen();
    std::string path = at("keep.scr");
    // In a child: a file size limit makes the writes fail part way through.
    auto save_with_size_limit = [&] {
            // By default this signal would kill the process at the size limit; when it is ignored,
            // the write fails with an error that the save has to handle.
            signal(SIGXFSZ, SIG_IGN);
            // 50000 bytes is less than the 112016 of a full file, so the save cannot complete.
            rlimit limit{50000, 50000};
            setrlimit(RLIMIT_FSIZE, &limit);
            int16_t result = save_screen_file(path.c_str());
            // Checked in the child because its adapter state is a copy; the fixture's own register
            // check in the parent cannot see it.
            bool rested = ega_graphics_reg(ega_gc_read_map_select) == 0;
            _exit(result == 0 && rested ? 0 : 1);
    };
    EXPECT_EXIT(save_with_size_limit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_bytes(at("keep.scr")), old);
    EXPECT_EQ(files(), std::vector<std::string>{"keep.scr"});
}

// The save's temporary file is short and lies beside the target: a name as long as the folder
// allows saves like any other.
TEST_F(ScreenFiles, a_last_name_part_of_up_to_255_characters_saves) {
    draw_test_screen();
    // 255 is the usual longest file name on Linux, so a temporary name made by adding a suffix to
    // a name this long would be refused.
    for (size_t length : {249u, 250u, 255u}) {
        std::string name(length, 'n');
        EXPECT_EQ(save_screen_file(at(name).c_str()), 1) << length;
        EXPECT_EQ(read_bytes(at(name)).size(), file_size) << length;
        EXPECT_EQ(files(), std::vector<std::string>{name}) << length;
        // Removed so that the next length again finds a single file in the folder.
        unlink(at(name).c_str());
    }
}

// In a folder the user cannot write to, a file the user may write is written in place; a new
// file cannot be made there.
TEST_F(ScreenFiles, a_writable_file_in_a_folder_that_is_not_is_written_in_place) {
    write_bytes(at("locked.scr"), bytes(10, 0xEE));
    chmod(at("locked.scr").c_str(), 0666);
    // Without write permission on the folder, no entry can be created, renamed or removed there,
    // which rules out saving through a temporary file.
    chmod(dir.c_str(), 0555);
    // Drawn before the fork, so the child saves a copy of the very screen that the parent saves
    // again at the end.
    draw_test_screen();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The group is dropped first, because after setuid the process would no longer have the right
    // to change it.
    if (child == 0) {
        // The superuser is bound by no permission: the save runs as nobody then.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(20);
        if (access(dir.c_str(), W_OK) == 0) _exit(21);
        int in_place = save_screen_file(at("locked.scr").c_str());
        int made = save_screen_file(at("new.scr").c_str());
        // Packs both results into one status: 12 means written in place and no new file, 10
        // neither, 11 only the new file, 13 both. Codes 20 and 21 stay free for the cases that
        // skip the test.
        _exit(10 + in_place * 2 + made);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Restored before any assertion can leave the test, and needed for the save of "fresh" below.
    chmod(dir.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 20 || WEXITSTATUS(status) == 21)
        GTEST_SKIP() << "no user here is refused a folder's write permission";
    EXPECT_EQ(WEXITSTATUS(status), 10 + 2 + 0) << "in place 1, a new file 0";
    bytes saved = read_bytes(at("locked.scr"));
    ASSERT_EQ(saved.size(), file_size);
    EXPECT_EQ(files(), std::vector<std::string>{"locked.scr"});
    EXPECT_EQ(access(at("locked.scr").c_str(), R_OK | W_OK), 0);
    ASSERT_EQ(save_screen_file(at("fresh").c_str()), 1);
    EXPECT_EQ(read_bytes(at("fresh")), saved) << "the same screen as a save that makes its file";
}
