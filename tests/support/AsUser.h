#pragma once

#include <functional>

namespace testsupport {

// Runs a block in a child process that has dropped root for an unprivileged user
// (nobody), so permission cases can be tested although CI runs as root.
// Returns the block's result; false as well when the child could not be made.
// When the process is not root the block simply runs in a child as the current user.
bool RunAsUnprivileged(const std::function<bool()> &block);

// True when permission checks are in force for this process (not root).
bool IsUnprivileged();

} // namespace testsupport
