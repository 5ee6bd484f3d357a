#pragma once

#include <QString>

// The name a resource goes by outside the cache: the base name the service gave it
// when that is a safe file name, else its hash with an extension for its MIME type.
// A name from the service never carries a folder part ("../x" gives "x").
QString ResourceShownName(const QString &AFilename, const QString &AHash, const QString &AMime);

// A read-only copy of the cached body ACachedFile under its shown name, for handing to
// other programs. It lies in the sub-folder "open" of the body's folder, apart from the
// bodies, so no name from the service can stand for another resource's body; and it is a
// copy, not a link, so its mode and whatever the other program does stay off the cached
// body. Whatever lay under that name is replaced (a planted link is removed, never
// followed), and a body that is itself a symbolic link is refused, so nothing outside the
// cache can be handed on. Returns the path, or empty text on failure.
QString MakeNamedResourceFile(const QString &ACachedFile, const QString &AShownName);

// Saves a copy of the cached body as ATarget, writable by its owner whatever the body's
// mode; what lay under that name stays until the copy is whole. False when it cannot be
// written, or when the body is a symbolic link (refused, not followed).
bool SaveResourceCopy(const QString &ACachedFile, const QString &ATarget);

// The folder a save dialog for a resource opens in first: the user's download folder,
// else the home folder where there is none.
QString ResourceSaveFolder();
