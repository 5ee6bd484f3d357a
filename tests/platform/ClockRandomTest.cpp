#include "support/AsUser.h"
#include "support/FakeClock.h"
#include "support/FakeRandom.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(Clock, SystemClockIsMonotonicAndFakeMovesOnlyWhenTold)
{
    const auto real = platform::DefaultClock();
    const qint64 a = real->SteadyMSec();
    EXPECT_GE(real->SteadyMSec(), a);

    testsupport::FakeClock fake;
    const QDateTime start = fake.Now();
    fake.AdvanceMSec(1500);
    EXPECT_EQ(start.msecsTo(fake.Now()), 1500);
    EXPECT_EQ(fake.SteadyMSec(), 1500);
}

TEST(Random, SecureBytesDifferAndFakeRepeatsPattern)
{
    const auto rnd = platform::DefaultRandom();
    const QByteArray a = rnd->Bytes(16);
    ASSERT_EQ(a.size(), 16);
    EXPECT_NE(a, rnd->Bytes(16));
    EXPECT_TRUE(rnd->Bytes(0).isEmpty());

    testsupport::FakeRandom fake("ab");
    EXPECT_EQ(fake.Bytes(5), QByteArray("ababa"));
}

class AsUserTest : public testsupport::TempDirTest {};

TEST_F(AsUserTest, UnprivilegedChildCannotReadPrivateFile)
{
    if (testsupport::IsUnprivileged())
        GTEST_SKIP() << "needs root to drop to another user";
    const QString path = WriteFile("secret.txt", "x");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const bool read = testsupport::RunAsUnprivileged([&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly);
    });
    EXPECT_FALSE(read);
    EXPECT_TRUE(testsupport::RunAsUnprivileged([] { return true; }));
}
