#pragma once

class TMutexCheck;

// The name the program file looks up in the windows library, and its type.
inline constexpr const char *WindowsEntryName = "SorvanelRunFirstInstance";
using TWindowsEntry = int (*)(int argc, char **argv, TMutexCheck *AGuard);
