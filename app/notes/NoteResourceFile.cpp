#include "NoteResourceFile.h"

#include "foundation/CommonLib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

QString ResourceShownName(const QString &AFilename, const QString &AHash, const QString &AMime)
{
    // Names from Windows clients may use either separator; only the last part counts.
    QString base = AFilename.trimmed();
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
    if (!IsSafeFileName(AShownName) || !cached.isFile())
        return QString();
    const QString named = JoinPathParts({cached.absolutePath(), AShownName});

    const QFileInfo existing(named);
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isSymLink() && IsSameFile(named, ACachedFile))
            return named;
        if (existing.isDir() && !existing.isSymLink())
            return QString();
        // A stale copy, or something that is not our body: make way for a fresh one.
        QFile::setPermissions(named, QFile::ReadOwner | QFile::WriteOwner);
        if (!QFile::remove(named))
            return QString();
    }

    if (!CreateHardLink(ACachedFile, named) && !CopyFileForce(ACachedFile, named, false, false))
        return QString();
    // The body is shared with the cache: the program that opens it must not change it.
    QFile::setPermissions(named, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    return named;
}

QString ResourceSaveFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}
