#include "ConfigFolder.h"

#include <QDir>
#include <QFile>

namespace testsupport {

void ConfigFolderTest::SetUp()
{
    TempDirTest::SetUp();
    FEnv.Set("XDG_CONFIG_HOME", QFile::encodeName(PathOf(QStringLiteral("config"))));
    ASSERT_TRUE(QDir().mkpath(PrefDir()));
}

void ConfigFolderTest::TearDown()
{
    FEnv.Restore();
    TempDirTest::TearDown();
}

} // namespace testsupport
