#include "AsUser.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

bool IsUnprivileged() { return geteuid() != 0; }

bool RunAsUnprivileged(const std::function<bool()> &block)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (geteuid() == 0) {
            constexpr gid_t nobodyGid = 65534;
            constexpr uid_t nobodyUid = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobodyGid) != 0 || setuid(nobodyUid) != 0)
                _exit(3);
        }
        _exit(block() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace testsupport
