// Opening a sound file for reading, as interrupted downloads and recordings leave them.
#pragma once
#include <sndfile.h>

// Opens the sound file on fd (a regular file) as sf_open_fd does, taking fd over. An .au
// file whose header declares more sound than the file holds (an interrupted download or
// recording) is read as what it holds: as a header of unknown length says, to the file's end.
SNDFILE* sound_file_open(int fd, SF_INFO* info);
// Closes a file that sound_file_open opened.
void sound_file_close(SNDFILE* file);
