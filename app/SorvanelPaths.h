#pragma once

#include <QString>

// The folders the program keeps its files in, shared by the tray controller (which runs
// before the main window exists) and the main window. Settings lie in the preference
// folder; what the program can make again (caches, browser profiles) and its log lie
// outside it, so that backing up or versioning the configuration leaves them out.
namespace sorvanelpaths {

// The preference folder under the user's configuration folder, created (0700) when
// missing.
QString PreferenceDirectory();
QString IniFilePath();
// Where the default content and the other files "beside the program" lie.
QString ProgramResourceDirectory();
// The data cache folder unless [System] CacheDir names another: below the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache). Not created here.
QString DefaultDataCacheDirectory();
// The log folder below the user's state folder ($XDG_STATE_HOME, else ~/.local/state).
// Not created here.
QString LogDirectory();
// The drafts of unsent new notes below the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share): the only copy of the text after a crash, so never in the caches,
// which may be deleted. Not created here.
QString UnfinishedNoteDirectory();
// The note views' browser profile, below the data cache folder.
QString BrowserProfileDirectory(const QString &ADataCacheDirectory);

} // namespace sorvanelpaths
