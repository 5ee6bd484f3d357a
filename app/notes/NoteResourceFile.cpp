#include "NoteResourceFile.h"

#include "foundation/CommonLib.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens a cached body for reading. A symbolic link in its place is refused, not followed:
// it would hand whatever it names to another program or into the user's copy. Anything
// but a regular file is refused too (a pipe would never end).
bool OpenBody(const QString &APath, QFile &AFile, struct stat &AStat)
{
    const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            qWarning("%s not read: it is a symbolic link", qUtf8Printable(APath));
        return false;
    }
    if (::fstat(fd, &AStat) != 0 || !S_ISREG(AStat.st_mode)
        || !AFile.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool CopyBody(QFile &ASource, QFileDevice &ATarget)
{
    constexpr qint64 kChunk = 1 << 20;
    while (!ASource.atEnd()) {
        const QByteArray chunk = ASource.read(kChunk);
        if (chunk.isEmpty() || ATarget.write(chunk) != chunk.size())
            return false;
    }
    return ASource.error() == QFileDevice::NoError && ATarget.flush();
}

// The body's modification time, which a copy keeps where the file system lets it.
QDateTime ModifiedAt(const struct stat &AStat)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(AStat.st_mtim.tv_sec) * 1000 + AStat.st_mtim.tv_nsec / 1000000);
}

} // namespace

QString ResourceShownName(const QString &AFilename, const QString &AHash, const QString &AMime)
{
    // Names from Windows clients may use either separator; only the last part counts.
    QString base = WithoutBidiControls(AFilename).trimmed();
    const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        base = base.mid(cut + 1).trimmed();
    if (IsSafeFileName(base))
        return base;

    const QMimeType type = QMimeDatabase().mimeTypeForName(AMime.trimmed());
    const QString suffix = type.isValid() ? type.preferredSuffix() : QString();
    return suffix.isEmpty() ? AHash : AHash + QLatin1Char('.') + suffix;
}

QString MakeNamedResourceFile(const QString &ACachedFile, const QString &AShownName)
{
    const QFileInfo cached(ACachedFile);
    QFile body;
    struct stat bodyStat {};
    if (!IsSafeFileName(AShownName) || !OpenBody(ACachedFile, body, bodyStat))
        return QString();
    const QString folder = JoinPathParts({cached.absolutePath(), QStringLiteral("open")});
    if (!MakePrivateFolder(folder))
        return QString();
    const QString named = JoinPathParts({folder, AShownName});

    // A stale copy, or anything else: unlinked, so a link there is never followed. The
    // folder entry is removed whatever the mode of what it names.
    const QFileInfo existing(named);
    if (existing.exists() || existing.isSymLink()) {
        if (existing.isDir() && !existing.isSymLink())
            return QString();
        if (!QFile::remove(named))
            return QString();
    }
    // A copy of its own, made where nothing lay a moment ago: read-only, so the program
    // that opens it does not take it for a document to edit; the mode stays on the copy.
    const int fd = ::open(QFile::encodeName(named).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR);
    if (fd < 0)
        return QString();
    QFile copy;
    if (!copy.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(named);
        return QString();
    }
    const bool copied = CopyBody(body, copy);
    if (copied)
        copy.setFileTime(ModifiedAt(bodyStat), QFileDevice::FileModificationTime);
    copy.close();
    if (!copied) {
        QFile::remove(named);
        return QString();
    }
    return named;
}

bool SaveResourceCopy(const QString &ACachedFile, const QString &ATarget)
{
    QFile body;
    struct stat bodyStat {};
    if (!OpenBody(ACachedFile, body, bodyStat))
        return false;
    // A file the user had under that name stays whole until the copy is complete.
    QSaveFile copy(ATarget);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !CopyBody(body, copy)) {
        copy.cancelWriting();
        return false;
    }
    copy.setFileTime(ModifiedAt(bodyStat), QFileDevice::FileModificationTime);
    if (!copy.commit())
        return false;
    if (QFileInfo(ATarget).isSymLink())
        return true;
    return QFile::setPermissions(ATarget, QFile::permissions(ATarget) | QFile::ReadOwner | QFile::WriteOwner);
}

QString ResourceSaveFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}
