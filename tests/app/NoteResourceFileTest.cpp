#include "app/notes/NoteResourceFile.h"
#include "foundation/CommonLib.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


class NoteResourceFileTest : public testsupport::TempDirTest {};

TEST_F(NoteResourceFileTest, ShownNameIsASafeBaseName)
{
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    struct {
        QString Filename;
        QString Mime;
        QString Expected;
    } cases[] = {
        {"report.pdf", "application/pdf", "report.pdf"},
        {"../../.bashrc", "text/plain", ".bashrc"},
        {"C:\\Users\\x\\photo.jpg", "image/jpeg", "photo.jpg"},
        {"dir/", "image/png", hash + ".png"},
        {"..", "image/jpeg", hash + ".jpg"},
        {"", "application/pdf", hash + ".pdf"},
        {"", "application/x-unknown-thing", hash},
        {QString("a\nb"), "", hash},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filename.toStdString());
        EXPECT_EQ(ResourceShownName(c.Filename, hash, c.Mime).toStdString(), c.Expected.toStdString());
    }
}

TEST_F(NoteResourceFileTest, NamedFileIsAReadOnlyLinkReusedByIdentity)
{
    const QString body = WriteFile("res/0123", "body bytes");
    const QString named = MakeNamedResourceFile(body, "a.txt");
    ASSERT_EQ(named, PathOf("res/a.txt"));
    EXPECT_TRUE(IsSameFile(named, body));
    EXPECT_FALSE(QFile::permissions(named) & QFile::WriteOwner);

    // The same body again: the link stays.
    EXPECT_EQ(MakeNamedResourceFile(body, "a.txt"), named);
    EXPECT_TRUE(IsSameFile(named, body));

    // A different file of the same size under that name is replaced, not reused.
    QFile::setPermissions(named, QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(named);
    WriteFile("res/a.txt", "evil bytes");
    EXPECT_EQ(MakeNamedResourceFile(body, "a.txt"), named);
    EXPECT_TRUE(IsSameFile(named, body));
    EXPECT_EQ(ReadFile(named), "body bytes");
}

TEST_F(NoteResourceFileTest, SymlinkInTheWayIsReplacedAndItsTargetUntouched)
{
    const QString body = WriteFile("res/0123", "body bytes");
    const QString outside = WriteFile("outside.txt", "keep me");
    ASSERT_TRUE(QFile::link(outside, PathOf("res/a.txt")));
    const QString named = MakeNamedResourceFile(body, "a.txt");
    ASSERT_FALSE(named.isEmpty());
    EXPECT_FALSE(QFileInfo(named).isSymLink());
    EXPECT_EQ(ReadFile(outside), "keep me");
    EXPECT_EQ(ReadFile(named), "body bytes");
}

TEST_F(NoteResourceFileTest, UnsafeNameOrMissingBodyGivesNothing)
{
    const QString body = WriteFile("res/0123", "x");
    EXPECT_TRUE(MakeNamedResourceFile(body, "../a.txt").isEmpty());
    EXPECT_TRUE(MakeNamedResourceFile(PathOf("res/none"), "a.txt").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(PathOf("a.txt")));
}

TEST_F(NoteResourceFileTest, SaveFolderIsTheDownloadFolderElseHome)
{
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    QDir().mkpath(PathOf("home"));
    qputenv("HOME", PathOf("home").toUtf8());
    qputenv("XDG_CONFIG_HOME", PathOf("home/.config").toUtf8());
    const QString withoutDownloads = ResourceSaveFolder();
    QDir().mkpath(PathOf("home/Downloads"));
    const QString withDownloads = ResourceSaveFolder();
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    EXPECT_EQ(withoutDownloads, PathOf("home"));
    EXPECT_EQ(withDownloads, PathOf("home/Downloads"));
}
