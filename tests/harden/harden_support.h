// What only the fault tests need: whether a file can be made unreadable here.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "run_folder.h"

// Why a test that needs a file to be unreadable cannot run here, or "" when it can: as root the
// program is started as nobody (program_run::as_nobody), which needs that user and a program and
// folder it may reach; otherwise the test's own user must be refused by the permission bits.
// Makes folder reachable for nobody.
std::string unreadable_skip_reason(const scratch_folder& folder, const std::string& program);
