/*
 * Forks, runs the body in the child with its output sent to two files, then waits and gathers exit
 * status and text in the parent.
 */
#include "in_child.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_folder.h"

child_result run_in_child(const std::function<void()>& body) {
    // Text still buffered at the fork would be copied into the child and appear again in
    // child.out.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open("child.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("child.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        body();
        std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    child_result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file("child.out");
    result.err = read_file("child.err");
    return result;
}
