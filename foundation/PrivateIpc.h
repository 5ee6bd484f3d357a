#pragma once

#include <QString>

// Private places for talking to other processes of the same user.

// The per-user folder of the single-instance lock and the hand-over socket:
// $XDG_RUNTIME_DIR/sorvanel, else "sorvanel-runtime" in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache). It is made 0700 and must belong to this user; empty
// when no such folder can be had.
QString PrivateRuntimeFolder();

// True when the peer of a connected local socket runs as this process's user.
bool PeerIsSameUser(qintptr socketDescriptor);
