/*
 * Finds out by trying whether a file can be refused: an ordinary user probes a file of mode 0,
 * while root forks a child that becomes nobody and answers through its exit status.
 */
#include "harden_support.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {
constexpr uid_t nobody_id = 65534;

void drop_to_nobody() {
    // Groups and group id go first, since after setuid the process lacks the privilege to change
    // them.
    if (setgroups(0, nullptr) != 0 || setgid(nobody_id) != 0 || setuid(nobody_id) != 0)
        _exit(125);
}

} // namespace

std::string unreadable_skip_reason(const scratch_folder& folder, const std::string& program) {
    if (geteuid() != 0) {
        std::string probe = folder / ".probe";
        write_file(probe, "x");
        chmod(probe.c_str(), 0);
        bool refused = access(probe.c_str(), R_OK) != 0;
        unlink(probe.c_str());
        return refused ? "" : "this user reads files whatever their permission bits say";
    }
    chmod(folder.path().c_str(), 0755);
    pid_t child = fork();
    if (child == 0) {
        // Dropped only in the child, as setuid by root cannot be undone; the parent stays root.
        drop_to_nobody();
        _exit(access(program.c_str(), X_OK) == 0 && access(folder.path().c_str(), X_OK) == 0 ? 0
                                                                                              : 1);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    // 125 means the drop failed; 0 and 1 are the child's answers about access.
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) == 125)
        return "running as root, and cannot become the user nobody to be refused a file";
    if (WEXITSTATUS(wstatus) != 0)
        return "running as root, and the user nobody cannot reach " + program + " or /tmp";
    return "";
}
