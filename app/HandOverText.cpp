#include "HandOverText.h"

#include "notes/NoteEditLines.h"

#include <Limits_constants.h>

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

qint64 HandOverTextMaxBytes()
{
    return evernote::limits::g_Limits_constants.EDAM_NOTE_CONTENT_LEN_MAX;
}

THandOverText ReadHandOverText(const QString &APath, qint64 AMaxBytes, qsizetype AMaxLineChars)
{
    THandOverText result;
    const auto refuse = [&](const QString &AWhy) {
        result.Why = AWhy;
        return result;
    };
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refuse(QStringLiteral("The text file cannot be read: %1").arg(APath));
    struct stat st {};
    QByteArray bytes;
    bool readOk = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool regular = readOk;
    if (regular && st.st_size <= AMaxBytes) {
        // One byte more than allowed tells a file that grew since.
        bytes.resize(qsizetype(AMaxBytes) + 1);
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                readOk = false;
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        bytes.resize(got);
    }
    ::close(fd);
    if (!regular)
        return refuse(QStringLiteral("The text file is not a regular file: %1").arg(APath));
    if (st.st_size > AMaxBytes || bytes.size() > AMaxBytes)
        return refuse(
            QStringLiteral("The text file is larger than a note may be (%1 bytes at most): %2").arg(AMaxBytes).arg(APath));
    if (!readOk)
        return refuse(QStringLiteral("The text file cannot be read: %1").arg(APath));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (LongestLine(text) > AMaxLineChars)
        return refuse(
            QStringLiteral("The text file has a line longer than the editor can show (%1 characters at most): %2")
                .arg(AMaxLineChars)
                .arg(APath));
    result.Text = std::move(text);
    result.Ok = true;
    return result;
}
