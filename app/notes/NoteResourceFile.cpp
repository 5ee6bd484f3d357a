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
    if (!IsSafeFileName(AShownName) || !cached.isFile())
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
    if (!CopyFileForce(ACachedFile, named, false, false))
        return QString();
    // A copy of its own: read-only, so the program that opens it does not take it for a
    // document to edit; the mode stays on the copy.
    QFile::setPermissions(named, QFile::ReadOwner);
    return named;
}

bool SaveResourceCopy(const QString &ACachedFile, const QString &ATarget)
{
    if (!CopyFileForce(ACachedFile, ATarget, true, true))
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
