#pragma once

#include <QString>

// The text of the file after "/s", or why it is not taken.
struct THandOverText {
    bool Ok = false;
    QString Text;
    QString Why; // for the editor's status line when not Ok
};

// The most a note's content may hold, so the most that "/s" reads.
qint64 HandOverTextMaxBytes();

// Reads a text file named by a hand-over as UTF-8: only a regular file of at most
// AMaxBytes with no line longer than AMaxLineChars. A FIFO, a device or a folder is
// refused without blocking: the file is opened without waiting for a writer and checked
// once it is open. Runs on a worker.
THandOverText ReadHandOverText(const QString &APath, qint64 AMaxBytes, qsizetype AMaxLineChars);
