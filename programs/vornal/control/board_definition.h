// board.def: where the DSP board sits and how fast its clock runs.
#pragma once
#include <cstdio>

// Reads the three lines of board.def into membase, iobase and clock, warns about unusual
// values and reports them; a missing, short or unreadable file ends the program.
void read_board_definition();
// The same on a file already open (closed by the caller): the three lines, the warnings and
// the report. Kept apart so that the reading can be tried on text that is not a file.
void read_board_definition_from(std::FILE* file);

// The next line of file into buffer (fgets-style: at most size - 1 characters, line end
// included); the rest of a longer line is skipped, so the next call reads the file's next
// line. At the end of the file or on a read error: abort_program("error reading file: %s",
// name).
void read_definition_line(std::FILE* file, char* buffer, int size, const char* name);
