// The text file of a hand-over ("/s"), read with a small limit so that each bound is
// tried at its edge in a few bytes.
#include "app/HandOverText.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

class HandOverTextTest : public testsupport::TempDirTest {};

TEST_F(HandOverTextTest, OnlyRegularFilesUpToTheLimitAreRead)
{
    constexpr qint64 limit = 16;
    constexpr qsizetype lineLimit = 15; // characters, not bytes
    // 16 bytes: "é" takes two.
    const QByteArray full = QStringLiteral("0123456789abcd\u00e9").toUtf8();
    ASSERT_EQ(full.size(), limit);
    const QString fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(PathOf("folder")));

    const QString tooLarge = QStringLiteral("The text file is larger than a note may be (16 bytes at most)");
    const QString notRegular = QStringLiteral("The text file is not a regular file");
    const struct {
        QString Path;
        bool Ok;
        QString Text;
        QString Why; // the start of the reason
    } cases[] = {
        {WriteFile("exact.txt", full), true, QStringLiteral("0123456789abcd\u00e9"), {}},
        {WriteFile("one-more.txt", full + 'x'), false, {}, tooLarge},
        {WriteFile("long-line.txt", "0123456789abcdef"), false, {},
         QStringLiteral("The text file has a line longer than the editor can show")},
        {WriteFile("short-lines.txt", "0123456789\nabcde"), true, QStringLiteral("0123456789\nabcde"), {}},
        {WriteFile("empty.txt", {}), true, {}, {}},
        {fifo, false, {}, notRegular},
        {QStringLiteral("/dev/zero"), false, {}, notRegular},
        {QStringLiteral("/dev/null"), false, {}, notRegular},
        {PathOf("folder"), false, {}, notRegular},
        {PathOf("missing.txt"), false, {}, QStringLiteral("The text file cannot be read")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        const THandOverText read = ReadHandOverText(c.Path, limit, lineLimit);
        EXPECT_EQ(read.Ok, c.Ok);
        EXPECT_EQ(read.Text.toStdString(), c.Text.toStdString());
        EXPECT_TRUE(c.Why.isEmpty() ? read.Why.isEmpty() : read.Why.startsWith(c.Why)) << read.Why.toStdString();
    }
    // The program's own limit: the most a note's content may hold.
    EXPECT_EQ(HandOverTextMaxBytes(), 5242880);
}
