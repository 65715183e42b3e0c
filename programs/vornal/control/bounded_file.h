// Opening a file that the program reads whole (board.def, the program image): only a plain
// file of a sane size is taken, and the open never waits (a FIFO with no writer).
#pragma once
#include <cstdio>

struct bounded_file {
    std::FILE* file;     // null when not opened
    int error;           // when file is null and refusal is null: why the open failed (errno)
    const char* refusal; // when file is null: why the file is not read ("it is a folder", ...)
};

// Opens name for reading when it is a plain file of at most limit bytes.
bounded_file open_bounded(const char* name, long limit);
