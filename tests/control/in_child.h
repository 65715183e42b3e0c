// Control code run in a child process of the test, so that its exit and its output are seen
// as vornal's would be.
#pragma once
#include <functional>
#include <string>

struct child_result {
    int status; // the exit status as a parent sees it, -1 for a signal
    std::string out;
    std::string err;
};

// Runs body in a child process with standard output and error caught in files of the
// current folder; a body that returns ends the child with status 0.
child_result run_in_child(const std::function<void()>& body);
