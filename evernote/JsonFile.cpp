#include "JsonFile.h"

#include "foundation/CommonLib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace jsonfile {

namespace {

// Shortest text that can be read at all; shorter files count as missing.
constexpr qint64 MinReadableSize = 4;

bool KeepAside(const QString &APath)
{
    QString target = APath + QStringLiteral(".corrupt");
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = APath + QStringLiteral(".corrupt.%1").arg(n);
    return QFile::rename(APath, target);
}

} // namespace

TJsonFileRead LoadText(const QString &APath, QString &AText)
{
    const QFileInfo info(APath);
    if (!info.exists() || (info.isFile() && info.size() < MinReadableSize))
        return {TJsonFileStatus::Missing, {}};
    if (!LoadTextFromFile(APath, AText))
        return {TJsonFileStatus::Corrupt, QStringLiteral("cannot be read")};
    return {TJsonFileStatus::Loaded, {}};
}

bool SaveText(const QString &APath, const QString &AText, TJsonFileKind AKind,
              const std::function<bool(const QString &)> &AReadable)
{
    const QString folder = QFileInfo(APath).absolutePath();
    // A folder made here for secrets is owner-only; an existing one is left as it is, since
    // it may be shared (a file saved into /tmp must not close /tmp to everyone else).
    const bool made = !QFileInfo::exists(folder);
    if (!QDir().mkpath(folder))
        return false;
    if (made && AKind == TJsonFileKind::Secret
        && !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;

    const QFileInfo existing(APath);
    if (existing.exists() && existing.size() > 0) {
        QString old;
        if ((!LoadTextFromFile(APath, old) || !AReadable(old)) && !KeepAside(APath))
            return false;
    }

    std::optional<QFileDevice::Permissions> mode;
    if (AKind == TJsonFileKind::Secret)
        mode = SecretFileMode();
    return SaveTextToFile(APath, AText, false, TTextEncoding::Detect, mode);
}

} // namespace jsonfile
