#include "SorvanelPaths.h"

#include "foundation/CommonLib.h"

namespace sorvanelpaths {

QString PreferenceDirectory()
{
    return AppDataSubDir(QStringLiteral("Dralmoxen/Sorvanel"), true);
}

QString IniFilePath()
{
    return JoinPathParts({PreferenceDirectory(), QStringLiteral("Sorvanel.ini")});
}

QString ProgramResourceDirectory()
{
    return BesideProgramDir();
}

} // namespace sorvanelpaths
