// Both analysers taken on a terminal of their own into their live displays, for the tests of
// what a running display meets (a hangup, a signal, the window or its server lost).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "run_folder.h"
#include "terminal_session.h"

// program ("vornal" or "avgspec") started in folder, filled as a user's folder, and answered
// into its display: vornal with Enter at every question; avgspec through its questions and
// the reference into its averaging loop. Then it runs a little. A failure is fatal to the
// test (HasFatalFailure()).
void start_live_display(on_terminal& t, const std::string& program, const scratch_folder& folder,
                        const std::vector<std::pair<std::string, std::string>>& env = {});
