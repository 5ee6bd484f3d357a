#pragma once

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace testsupport {

// A fixture whose tests each get their own configuration folder ("config" below the
// test's folder, with the preference folder made), so that no test reads or writes the
// user's settings; the cache, state and data folders are the test's own already (TestMain).
// The environment is put back in TearDown.
class ConfigFolderTest : public TempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The program's preference folder below "config".
    QString PrefDir() const { return PathOf(QStringLiteral("config/Dralmoxen/Sorvanel")); }
    // Sets a further variable for this test only.
    void SetEnv(const char *AName, const QByteArray &AValue) { FEnv.Set(AName, AValue); }
    void UnsetEnv(const char *AName) { FEnv.Unset(AName); }

private:
    ScopedEnv FEnv;
};

} // namespace testsupport
