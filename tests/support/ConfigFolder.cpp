#include "ConfigFolder.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <algorithm>

namespace testsupport {

void ScopedEnv::Save(const char *AName)
{
    const QByteArray name(AName);
    if (std::any_of(FSaved.begin(), FSaved.end(), [&](const auto &saved) { return saved.first == name; }))
        return;
    std::optional<QByteArray> old;
    if (qEnvironmentVariableIsSet(AName))
        old = qgetenv(AName);
    FSaved.emplace_back(name, std::move(old));
}

void ScopedEnv::Set(const char *AName, const QByteArray &AValue)
{
    Save(AName);
    qputenv(AName, AValue);
}

void ScopedEnv::Unset(const char *AName)
{
    Save(AName);
    qunsetenv(AName);
}

void ScopedEnv::Restore()
{
    for (const auto &[name, old] : FSaved) {
        if (old)
            qputenv(name.constData(), *old);
        else
            qunsetenv(name.constData());
    }
    FSaved.clear();
}

void ConfigFolderTest::SetUp()
{
    TempDirTest::SetUp();
    FEnv.Set("XDG_CONFIG_HOME", QFile::encodeName(PathOf(QStringLiteral("config"))));
    FEnv.Set("XDG_CACHE_HOME", QFile::encodeName(PathOf(QStringLiteral("cache"))));
    FEnv.Set("XDG_STATE_HOME", QFile::encodeName(PathOf(QStringLiteral("state"))));
    ASSERT_TRUE(QDir().mkpath(PrefDir()));
}

void ConfigFolderTest::TearDown()
{
    FEnv.Restore();
    TempDirTest::TearDown();
}

} // namespace testsupport
