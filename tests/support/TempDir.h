#pragma once

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testsupport {

// A fixture with a fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }
    QString Dir() const { return FTemp.path(); }
    QString PathOf(const QString &name) const { return FTemp.filePath(name); }
    // Writes raw bytes to a file below the folder (creating sub-folders) and returns its path.
    QString WriteFile(const QString &name, const QByteArray &bytes) const;
    static QByteArray ReadFile(const QString &path);

private:
    QTemporaryDir FTemp;
};

} // namespace testsupport
