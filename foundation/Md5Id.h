#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A file that could not be opened or read. Unlike the other helpers, the file MD5
// lets this reach its caller.
class TFileError : public std::runtime_error {
public:
    TFileError(const QString &AFileName, const QString &AReason);
    const QString &FileName() const { return FFileName; }

private:
    QString FFileName;
};

// The 16-byte MD5 digest of a byte range of a file: from AStart (the beginning when
// negative) to the end, limited to ASize bytes when ASize is 0 or more.
// Throws TFileError when the file cannot be opened or read.
QByteArray FileMD5(const QString &AFileName, qint64 AStart = -1, qint64 ASize = -1);
