/*
 * Lists one folder lazily. The first FileFind takes a sorted listing from ListEntries, and later
 * calls step through it, skipping entries of an unwanted kind. MakeRec turns each entry reported
 * into the record that SearchRec returns.
 */
#include "CommonClass.h"

#include <QDir>
#include <QFileInfo>

TFindFirst::TFindFirst(const QString &AFindPath, bool AFindFile, bool AFindDir)
    : FFindPath(AFindPath), FFindFile(AFindFile), FFindDir(AFindDir), FFindAll(AFindFile && AFindDir)
{
}

QFileInfoList TFindFirst::ListEntries() const
{
    const qsizetype slash = FFindPath.lastIndexOf(QLatin1Char('/'));
    QString folder = slash < 0 ? QStringLiteral(".") : FFindPath.left(slash);
    if (slash == 0)
        folder = QStringLiteral("/");
    QString mask = FFindPath.mid(slash + 1);
    if (mask.isEmpty() || mask == QLatin1String(".") || mask == QLatin1String(".."))
        return {};
    if (mask == QLatin1String("*.*"))
        mask = QStringLiteral("*");

    if (!mask.contains(QLatin1Char('*')) && !mask.contains(QLatin1Char('?'))) {
        // A plain name: look at that one entry instead of listing the folder.
        const QFileInfo info(QDir(folder).filePath(mask));
        // isSymLink also admits a dangling link, for which exists() is false.
        if (info.exists() || info.isSymLink())
            return {info};
        return {};
    }

    const QDir dir(folder);
    // Hidden and System bring in dot files and special files, and the mask matches
    // case-sensitively.
    return dir.entryInfoList({mask},
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot
                                 | QDir::CaseSensitive,
                             QDir::Name);
}

TSearchRec TFindFirst::MakeRec(const QFileInfo &AInfo)
{
    TSearchRec rec;
    rec.Name = AInfo.fileName();
    const bool isDir = AInfo.isDir();
    rec.Size = isDir ? 0 : AInfo.size();
    if (isDir)
        rec.Attr |= faDirectory;
    else
        rec.Attr |= faArchive;
    if (rec.Name.startsWith(QLatin1Char('.')))
        rec.Attr |= faHidden;
    // An entry is read-only when its owner lacks write permission; a leading dot adds faHidden.
    if (!(AInfo.permissions() & QFileDevice::WriteOwner))
        rec.Attr |= faReadOnly;
    rec.Time = AInfo.lastModified().toLocalTime();
    return rec;
}

bool TFindFirst::FileFind()
{
    if (!FFirstFind) {
        FEntries = ListEntries();
        FNext = 0;
        // When the listing is empty the flag stays false, so the next call lists the folder again.
        FFirstFind = !FEntries.isEmpty();
    }
    while (FNext < FEntries.size()) {
        const QFileInfo &info = FEntries.at(FNext++);
        const bool isDir = info.isDir();
        if (FFindAll || (isDir ? FFindDir : FFindFile)) {
            FSR = MakeRec(info);
            return true;
        }
    }
    return false;
}

bool TFindFirst::SearchType(int AAttr) const
{
    return (FSR.Attr & AAttr) != 0;
}
