#pragma once

#include <QString>

// The name a resource goes by outside the cache: the base name the service gave it
// when that is a safe file name, else its hash with an extension for its MIME type.
// A name from the service never carries a folder part ("../x" gives "x").
QString ResourceShownName(const QString &AFilename, const QString &AHash, const QString &AMime);

// A read-only second name for the cached body ACachedFile in its own folder, for
// handing to other programs: a hard link where the file system has them, else a copy.
// An existing file of that name is reused only when it is the body itself; anything
// else there is replaced. Returns the path, or empty text on failure.
QString MakeNamedResourceFile(const QString &ACachedFile, const QString &AShownName);

// The folder a save dialog for a resource opens in first: the user's download folder,
// else the home folder where there is none.
QString ResourceSaveFolder();
