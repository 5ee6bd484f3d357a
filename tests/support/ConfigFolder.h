#pragma once

#include "support/TempDir.h"

#include <QByteArray>

#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

// Changes environment variables and puts back what each held before its first change
// (or its absence): on Restore() and at the end of the scope.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv() { Restore(); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

    void Set(const char *AName, const QByteArray &AValue);
    void Unset(const char *AName);
    void Restore();

private:
    void Save(const char *AName);

    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> FSaved;
};

// A fixture whose tests each get their own configuration, cache and state folders
// ("config", "cache" and "state" below the test's folder), so that no test reads or
// writes the user's. The preference folder is made; the environment is put back in
// TearDown.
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
