// board.def: where the DSP board sits and how fast its clock runs.
#pragma once
#include <cstdio>

// Reads the three lines of board.def into membase, iobase and clock, warns about unusual
// values and reports them; a missing, short or unreadable file ends the program.
void read_board_definition();

// The next line of file into buffer (fgets-style: at most size - 1 characters, line end
// included; a longer line is read in pieces). At the end of the file or on a read error:
// abort_program("error reading file: %s", name).
void read_definition_line(std::FILE* file, char* buffer, int size, const char* name);
