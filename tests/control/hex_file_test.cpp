// The Intel hex reader: what it stores, and each of its faults with its exact message.
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "vornal/control/code_loader.h"
#include "vornal/control/hex_file.h"
#include "hex_records.h"
#include "in_child.h"
#include "run_folder.h"

namespace {
// Checks what the Intel hex reader stores from a file, which faults end the program and with which
// message, and which files it refuses before reading. Calls that may abort run in a child process,
// whose output, error text and status are compared; a read that succeeds prints its result and the
// non-zero bytes of the image. The tables build files from record helpers, or spell the text out
// where its exact characters matter.
std::string aborted(const std::string& message) { return "\n\nabort: " + message + "\n\n"; }

// Reads code.hex into an 8192-byte image in a child; prints the image's non-zero bytes.
child_result read_in_child() {
    return run_in_child([] {
        // Static, so it starts as zeros and each byte printed was stored by the reader. A stored
        // zero would not be printed.
        static uint8_t image[8192];
        int result = read_hex_file("code.hex", image, sizeof image);
        std::printf("%d", result);
        for (int i = 0; i < 8192; i++)
            if (image[i] != 0) std::printf(" %04X:%02X", i, image[i]);
    });
}

std::vector<uint8_t> counting(int n, int first = 1) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; i++) bytes.push_back(uint8_t(first + i));
    return bytes;
}

// Gives the text that read_in_child prints for counting(n) stored at address. This holds up to n =
// 255; the 256th byte would be 0, which read_in_child leaves out.
std::string counting_bytes_at(int address, int n) {
    std::string text;
    char item[16];
    for (int i = 0; i < n; i++) {
        std::snprintf(item, sizeof item, " %04X:%02X", address + i, (1 + i) & 0xFF);
        text += item;
    }
    return text;
}
} // namespace

TEST(HexFile, FilesAgainstImagesAndMessages) {
    struct row {
        const char* what;
        std::string file;
        std::string out; // "1" and the non-zero image bytes when the file is read
        std::string err;
    };
    const std::string premature = aborted("premature end-of-file in code.hex");
    const std::string invalid = aborted("invalid hex character in code.hex");
    const std::string checksum = aborted("check sum error in input file: code.hex");
    const std::string range = aborted("address out of range in input file: code.hex");
    const std::string large = aborted("hex record too large in file: code.hex");
    // Text outside the records is passed over, and types 2 and 4 end the file as type 1 does. The
    // checksum brings the sum of a record's bytes to 0 in eight bits: 02+00+10+00+AB+CD = 18A, so
    // 76 follows. Data must end within the image: 8128 + 64 = 8192 just fits, 8129 + 64 does not.
    // The count is checked as soon as it is read: after :41 the file ends, yet the message is
    // about the size and not the premature end.
    const row rows[] = {
        {"data and end record", hex_record(0, 0, {0x12, 0x34}) + end_record(),
         "1 0000:12 0001:34", ""},
        {"lower case, CRLF, text before and between records",
         "generated\r\n:02001000abcd76\r\nnote\r\n" + end_record(), "1 0010:AB 0011:CD", ""},
        {"later record wins where they overlap",
         hex_record(0, 0, {1, 2, 3}) + hex_record(1, 0, {9}) + end_record(),
         "1 0000:01 0001:09 0002:03", ""},
        {"zero-length data record", hex_record(5, 0, {}) + end_record(), "1", ""},
        {"64 bytes ending at the image's end", hex_record(8128, 0, counting(64)) + end_record(),
         // Appended rather than prefixed: GCC 12 at -O3 reports a false overlap (-Wrestrict) in
         // the inlined operator+(const char*, std::string&&).
         std::string("1").append(counting_bytes_at(8128, 64)), ""},
        {"type 2 ends the file, its data unstored",
         hex_record(0, 0, {7}) + hex_record(0, 2, {0x10, 0x00}) + "::garbage", "1 0000:07", ""},
        {"type 4 ends the file", hex_record(0, 4, {0, 1}) + "zz", "1", ""},
        {"nothing after the end record is read", end_record() + hex_record(0, 0, {5}, 1), "1",
         ""},
        {"no end record", hex_record(0, 0, {0x12}), "", premature},
        {"empty file", "", "", premature},
        {"end inside a record", ":0200000012", "", premature},
        {"blank between two digits", ":02000000 12 34B8\n" + end_record(), "", invalid},
        {"letter beyond F", ":02000000G234B8\n", "", invalid},
        {"data checksum wrong", hex_record(0, 0, {0x12, 0x34}, 1) + end_record(), "", checksum},
        {"end record checksum wrong", ":00000001FE\n", "", checksum},
        {"64 bytes at 8129", hex_record(8129, 0, counting(64)) + end_record(), "", range},
        {"address beyond the image", hex_record(0xFFFF, 0, {1}) + end_record(), "", range},
        {"count 65 refused before the rest is read", ":41", "", large},
        {"count FF", ":FF00000001", "", large},
    };
    for (const row& r : rows) {
        scratch_folder scratch;
        scratch.enter();
        write_file(scratch / "code.hex", r.file);
        child_result result = read_in_child();
        EXPECT_EQ(result.out, r.out) << r.what;
        EXPECT_EQ(result.err, r.err) << r.what;
        EXPECT_EQ(result.status, r.err.empty() ? 0 : 255) << r.what;
    }
}

// What is no program image is refused before it is read: a read of /dev/zero never ends, a
// FIFO with no writer holds the open, a folder is no image, a huge file takes its time.
TEST(HexFile, WhatIsNoProgramImageIsRefusedAtOnce) {
    struct row {
        const char* what;
        // Makes the entry at the path and returns 0 on success, as symlink, mkfifo, mkdir and
        // truncate do. Lambdas without captures convert to this pointer.
        int (*make)(const char* path);
        std::string reason;
    };
    const row rows[] = {
        {"a link to /dev/zero", [](const char* p) { return symlink("/dev/zero", p); },
         "it is not a plain file"},
        {"a FIFO that nobody writes", [](const char* p) { return mkfifo(p, 0600); },
         "it is not a plain file"},
        {"a folder", [](const char* p) { return mkdir(p, 0700); }, "it is a folder"},
        {"4 GiB, sparse",
         [](const char* p) {
             // The file must exist before truncate can extend it, which it does without writing
             // the added bytes.
             write_file(p, ":");
             return truncate(p, off_t(1) << 32);
         },
         "it is far larger than any such file"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scratch_folder scratch;
        scratch.enter();
        ASSERT_EQ(r.make((scratch / "code.hex").c_str()), 0);
        child_result result = run_in_child([] {
            alarm(20); // a read that never ends ends here, as a failure
            static uint8_t image[8192];
            read_hex_file("code.hex", image, sizeof image);
        });
        EXPECT_EQ(result.err, aborted("cannot read code file code.hex (" + r.reason + ")"));
        EXPECT_EQ(result.status, 255);
    }
}

// A missing file gives the result 0 and no abort, so this call needs no child.
TEST(HexFile, MissingFileReadsAsZero) {
    scratch_folder scratch;
    scratch.enter();
    uint8_t image[16] = {};
    EXPECT_EQ(read_hex_file("absent.hex", image, sizeof image), 0);
}

TEST(HexFile, LongNamesAreCutTo63CharactersInMessages) {
    scratch_folder scratch;
    scratch.enter();
    std::string name(70, 'n');
    // A colon and one digit end inside the record's count, which brings up a message holding the
    // name.
    write_file(scratch / name, ":0");
    child_result result = run_in_child([&] {
        uint8_t image[16];
        read_hex_file(name.c_str(), image, sizeof image);
    });
    EXPECT_EQ(result.err, aborted("premature end-of-file in " + name.substr(0, 63)));
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above. Clang is asked through __has_feature, in an #if of its own,
// because a preprocessor without that feature test could not parse the call even in a branch
// joined by &&.
#define CONTROL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONTROL_ASAN 1
#endif
#endif

TEST(HexFile, NoMemoryForTheImageEndsTheProgram) {
#ifdef CONTROL_ASAN
    GTEST_SKIP() << "the address sanitizer's allocator does not survive an address-space limit";
#else
    scratch_folder scratch;
    scratch.enter();
    write_file(scratch / "fft512.hex", end_record());
    child_result result = run_in_child([] {
        // Every byte of address space in use, so the image cannot be had.
        rlimit limit = {0, 0};
        // Reads the present limits first so that the hard limit is passed back unchanged. A soft
        // limit of 0 stops further growth but leaves memory already mapped in place.
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = 0;
        setrlimit(RLIMIT_AS, &limit);
        void* volatile taken = nullptr;
        // The allocator may still hold free memory below the limit, so it is used up here, in
        // blocks from 1 MiB halved down to 16 bytes. Nothing is freed, or the image could take its
        // place. The volatile pointer keeps the compiler from dropping the allocations.
        for (size_t size = size_t(1) << 20; size >= 16; size /= 2)
            do taken = std::malloc(size);
            while (taken != nullptr);
        read_hex_image("fft512.hex");
    });
    EXPECT_EQ(result.err, aborted("dynamische storage overflow"));
    EXPECT_EQ(result.status, 255);
#endif
}
