#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Resource bodies in a note's resource cache folder, each named by the lower-case
// hexadecimal MD5 of its bytes.

// The file name a body is stored under.
QString ResourceBodyHash(const QByteArray &ABody);

// Writes the body to APath through a temporary name in the same folder, so the file
// is either whole or absent. With AOverwrite false an existing file stays. A valid
// ATimestamp becomes the file's modification time (also of a file that stayed).
bool StoreResourceBody(const QString &APath, const QByteArray &ABody, bool AOverwrite,
                       const QDateTime &ATimestamp = {});

// Makes ALinkName a second name of AFile: a hard link, else a copy. True when the
// name exists afterwards.
bool MakeSecondName(const QString &AFile, const QString &ALinkName);
