#pragma once

#include <QString>
#include <QStringList>

// The words of a new-note command line ("/n" with "/a" files and an "/s" text file).
// Switches begin with "/" and so do absolute paths: after "/a" a word ends the file list
// only when it looks like a switch ("/" and letters, optionally "=" and a value) and names
// no file.

bool IsNoteSwitchWord(const QString &AWord);

// The files after the first "/a", up to the next switch.
QStringList NoteFileArguments(const QStringList &AWords);

// With "/n" among the arguments, the files after "/a" and the file after "/s" as absolute
// paths from AWorkingDir: the running instance has a working folder of its own.
QStringList AbsoluteNotePaths(const QStringList &AArguments, const QString &AWorkingDir);
