// The quoted includes of a source tree, resolved the way the build resolves them, and the
// layering rules that they must keep.
#pragma once
#include <string>
#include <vector>

// The host's rooms, from the top down: a file may include its own room's headers and those of
// rooms below it, never one above.
extern const std::vector<std::string> host_rooms;

// Each broken rule, one line each ("host/clock/clock.cpp includes start/start.h: up from
// clock to start"); none when the tree under root keeps them all.
std::vector<std::string> layering_faults(const std::string& root);
