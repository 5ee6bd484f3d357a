#pragma once

#include <QString>

// Private places for talking to other processes of the same user.

// The per-user folder of the single-instance lock and the hand-over socket:
// $XDG_RUNTIME_DIR/sorvanel, else "sorvanel-runtime" in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache). It is made 0700 and must belong to this user; empty
// when no such folder can be had.
QString PrivateRuntimeFolder();

// The folder that PrivateRuntimeFolder() would give, when it is there already and private;
// empty otherwise. Makes and changes nothing: a start that goes no further leaves no trace.
QString ExistingPrivateRuntimeFolder();

// True when the peer of a connected local socket runs as this process's user.
bool PeerIsSameUser(qintptr socketDescriptor);
