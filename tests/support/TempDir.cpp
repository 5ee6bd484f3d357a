#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

QString TempDirTest::WriteFile(const QString &name, const QByteArray &bytes) const
{
    const QString path = PathOf(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(bytes);
    return path;
}

QByteArray TempDirTest::ReadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace testsupport
