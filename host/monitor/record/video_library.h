// The recorder's encoders (host/monitor/record/video_file.h), loaded from their own library when a
// recording first begins.
#pragma once
#include "monitor/record/video_file.h"

#include <string>

// The kind a file name asks for; false for an extension that is neither.
bool video_kind_of(const std::string& path, video_kind& kind);
// The encoders' functions, or null with why when their library cannot be loaded.
const video_file_functions* video_library(std::string& why);
