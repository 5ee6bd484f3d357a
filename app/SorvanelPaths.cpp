#include "SorvanelPaths.h"

#include "foundation/CommonLib.h"

#include <QDir>
#include <QStandardPaths>

namespace sorvanelpaths {

namespace {

const QString OwnSubDir = QStringLiteral("Dralmoxen/Sorvanel");

// A base folder of the XDG base directory rules: the variable when it holds an absolute
// path (a relative one is to be ignored), else the default below the home folder.
QString XdgBase(const char *AVariable, const QString &AHomeDefault)
{
    const QString value = qEnvironmentVariable(AVariable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return JoinPathParts({QDir::homePath(), AHomeDefault});
}

} // namespace

QString PreferenceDirectory()
{
    return AppDataSubDir(OwnSubDir, true);
}

QString IniFilePath()
{
    return JoinPathParts({PreferenceDirectory(), QStringLiteral("Sorvanel.ini")});
}

QString ProgramResourceDirectory()
{
    return BesideProgramDir();
}

QString DefaultDataCacheDirectory()
{
    return JoinPathParts({XdgBase("XDG_CACHE_HOME", QStringLiteral(".cache")), OwnSubDir});
}

QString LogDirectory()
{
    return JoinPathParts({XdgBase("XDG_STATE_HOME", QStringLiteral(".local/state")), OwnSubDir, QStringLiteral("log")});
}

QString UnfinishedNoteDirectory()
{
    return JoinPathParts({XdgBase("XDG_DATA_HOME", QStringLiteral(".local/share")), OwnSubDir,
                          QStringLiteral("unfinished")});
}

QString BrowserProfileDirectory(const QString &ADataCacheDirectory)
{
    return JoinPathParts({ADataCacheDirectory, QStringLiteral("browser")});
}

} // namespace sorvanelpaths
