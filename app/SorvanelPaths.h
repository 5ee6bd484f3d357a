#pragma once

#include <QString>

// The folders the program keeps its files in, shared by the tray controller (which runs
// before the main window exists) and the main window.
namespace sorvanelpaths {

// The preference folder under the user's configuration folder, created (0700) when
// missing.
QString PreferenceDirectory();
QString IniFilePath();
// Where the default content and the other files "beside the program" lie.
QString ProgramResourceDirectory();

} // namespace sorvanelpaths
