#include "ResourceFiles.h"

#include "foundation/CommonLib.h"

#include <QCryptographicHash>
#include <QFileInfo>

QString ResourceBodyHash(const QByteArray &ABody)
{
    return QString::fromLatin1(QCryptographicHash::hash(ABody, QCryptographicHash::Md5).toHex());
}

bool StoreResourceBody(const QString &APath, const QByteArray &ABody, bool AOverwrite, const QDateTime &ATimestamp)
{
    if (AOverwrite || !QFileInfo::exists(APath)) {
        if (!ReplaceFileContent(APath, ABody))
            return false;
    }
    // The time is a courtesy for file managers; a time the file system refuses is no failure.
    if (ATimestamp.isValid())
        SetFileDateTime(APath, ATimestamp);
    return true;
}

bool MakeSecondName(const QString &AFile, const QString &ALinkName)
{
    if (QFileInfo::exists(ALinkName))
        return true;
    if (CreateHardLink(AFile, ALinkName))
        return true;
    return CopyFileForce(AFile, ALinkName, false, false);
}
