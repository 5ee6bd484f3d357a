/*
 * Checks the helpers that turn a note's resource body, a file named by its hash in a cache folder,
 * into a file a user can open or keep. ResourceShownName picks the name a resource is shown under.
 * MakeNamedResourceFile copies the body under that name into the open folder beside it.
 * SaveResourceCopy writes a copy to a chosen path, and ResourceSaveFolder picks where such copies
 * go by default. Each test works in a fresh temporary folder from TempDirTest, with paths built by
 * PathOf and files made by WriteFile.
 */
#include "app/notes/NoteResourceFile.h"
#include "foundation/CommonLib.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>


class NoteResourceFileTest : public testsupport::TempDirTest {};

TEST_F(NoteResourceFileTest, ShownNameIsASafeBaseName)
{
    // Stands for the resource's hash: every name that can't be used falls back to it, with an
    // extension from the MIME type when that type is known.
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
        {QString::fromUtf16(u"\u202Etxt.exe"), "", "txt.exe"},
        {QString::fromUtf16(u"a\u2066b\u2069\u200F.pdf"), "", "ab.pdf"},
        {QString::fromUtf16(u"\u202E"), "image/png", hash + ".png"},
    };
    for (const auto &c : cases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.Filename.toStdString());
        EXPECT_EQ(ResourceShownName(c.Filename, hash, c.Mime).toStdString(), c.Expected.toStdString());
    }
}

TEST_F(NoteResourceFileTest, NamedFileIsAReadOnlyCopyApartFromTheBodies)
{
    // The body and two others sit side by side in res, named as cache bodies are, while the copies
    // go to res/open.
    const QString body = WriteFile("res/0123456789abcdef0123456789abcdef", "body bytes");
    const QString other = WriteFile("res/fedcba9876543210fedcba9876543210", "other body");
    const QString otherSvg = WriteFile("res/fedcba9876543210fedcba9876543210.svg", "<svg/>");
    const QFile::Permissions bodyMode = QFile::permissions(body);
    // Names that are the cache names of other bodies, and an ordinary one.
    for (const QString &name : {QStringLiteral("fedcba9876543210fedcba9876543210"),
                                QStringLiteral("fedcba9876543210fedcba9876543210.svg"), QStringLiteral("a.txt")}) {
        SCOPED_TRACE(name.toStdString());
        const QString named = MakeNamedResourceFile(body, name);
        ASSERT_EQ(named, PathOf("res/open/" + name));
        EXPECT_EQ(ReadFile(named), "body bytes");
        // A separate file and not a link to the body, so making the copy read-only leaves the
        // body's mode as it was.
        EXPECT_FALSE(IsSameFile(named, body));
        EXPECT_FALSE(QFile::permissions(named) & QFile::WriteOwner);
        // Again: the old copy is replaced, read-only as it is.
        EXPECT_EQ(MakeNamedResourceFile(body, name), named);
    }
    // Naming a copy after another body's cache name must not overwrite that body, because the copy
    // lives in res/open and not in res.
    EXPECT_EQ(ReadFile(other), "other body");
    EXPECT_EQ(ReadFile(otherSvg), "<svg/>");
    EXPECT_EQ(QFile::permissions(body), bodyMode);
}

TEST_F(NoteResourceFileTest, SymlinkInTheWayIsReplacedAndItsTargetUntouched)
{
    const QString body = WriteFile("res/0123", "body bytes");
    const QString outside = WriteFile("outside.txt", "keep me");
    const QFile::Permissions outsideMode = QFile::permissions(outside);
    ASSERT_TRUE(QDir().mkpath(PathOf("res/open")));
    // A link already sits where the copy will go, pointing at a file outside the cache.
    ASSERT_TRUE(QFile::link(outside, PathOf("res/open/a.txt")));
    const QString named = MakeNamedResourceFile(body, "a.txt");
    ASSERT_FALSE(named.isEmpty());
    // The link itself is replaced by a real file; writing through it would have overwritten
    // outside.txt.
    EXPECT_FALSE(QFileInfo(named).isSymLink());
    EXPECT_EQ(ReadFile(outside), "keep me");
    EXPECT_EQ(QFile::permissions(outside), outsideMode);
    EXPECT_EQ(ReadFile(named), "body bytes");

    // The folder itself planted as a link: nothing is made.
    const QString body2 = WriteFile("res2/0123", "body bytes");
    // The link is made before its target folder exists, and the call still refuses once that
    // folder is there.
    ASSERT_TRUE(QFile::link(PathOf("elsewhere"), PathOf("res2/open")));
    ASSERT_TRUE(QDir().mkpath(PathOf("elsewhere")));
    EXPECT_TRUE(MakeNamedResourceFile(body2, "a.txt").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(PathOf("elsewhere/a.txt")));
}

TEST_F(NoteResourceFileTest, BodyThatIsNoRegularFileIsNeitherOpenedNorSaved)
{
    const QString outside = WriteFile("outside.txt", "private");
    ASSERT_TRUE(QDir().mkpath(PathOf("res")));
    // Three bodies that are not regular files: a link to a file, a link to a folder, and a named
    // pipe.
    ASSERT_TRUE(QFile::link(outside, PathOf("res/link")));
    ASSERT_TRUE(QFile::link(PathOf("res"), PathOf("res/folder-link")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(PathOf("res/pipe")).constData(), 0600), 0);
    for (const char *name : {"link", "folder-link", "pipe"}) {
        SCOPED_TRACE(name);
        const QString body = PathOf(QStringLiteral("res/") + name);
        EXPECT_TRUE(MakeNamedResourceFile(body, "a.txt").isEmpty());
        // Checked on each pass, so no copy is left behind by any of the three kinds.
        EXPECT_FALSE(QFileInfo::exists(PathOf("res/open/a.txt")));
        const QString target = PathOf(QStringLiteral("saved-") + name);
        EXPECT_FALSE(SaveResourceCopy(body, target));
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    // A file the user already had under the chosen name stays as it was.
    const QString kept = WriteFile("kept.txt", "mine");
    // A refused save does not truncate or replace the existing target first.
    EXPECT_FALSE(SaveResourceCopy(PathOf("res/link"), kept));
    EXPECT_EQ(ReadFile(kept), "mine");
    EXPECT_EQ(ReadFile(outside), "private");
}

TEST_F(NoteResourceFileTest, SavedCopyIsWritableByItsOwner)
{
    const QString body = WriteFile("res/0123", "body bytes");
    // The body is read-only for its owner, yet the saved copy must still be writable, unlike the
    // copies MakeNamedResourceFile leaves.
    ASSERT_TRUE(QFile::setPermissions(body, QFile::ReadOwner));
    const QString target = PathOf("saved.bin");
    ASSERT_TRUE(SaveResourceCopy(body, target));
    EXPECT_EQ(ReadFile(target), "body bytes");
    EXPECT_TRUE(QFile::permissions(target) & QFile::WriteOwner);
    // Saved again over the first copy.
    ASSERT_TRUE(SaveResourceCopy(body, target));
    // A second save succeeds with the first copy already in place, and that copy stays writable.
    EXPECT_TRUE(QFile::permissions(target) & QFile::WriteOwner);
    QFile::setPermissions(body, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(NoteResourceFileTest, UnsafeNameOrMissingBodyGivesNothing)
{
    const QString body = WriteFile("res/0123", "x");
    // Unlike ResourceShownName, which would strip "../", MakeNamedResourceFile refuses a name with
    // a path part and gives an empty string.
    EXPECT_TRUE(MakeNamedResourceFile(body, "../a.txt").isEmpty());
    EXPECT_TRUE(MakeNamedResourceFile(PathOf("res/none"), "a.txt").isEmpty());
    // Neither refused call leaves a file at the temporary root.
    EXPECT_FALSE(QFileInfo::exists(PathOf("a.txt")));
}

TEST_F(NoteResourceFileTest, SaveFolderIsTheDownloadFolderElseHome)
{
    testsupport::ScopedEnv env;
    QDir().mkpath(PathOf("home"));
    // HOME and XDG_CONFIG_HOME both point into the temporary folder, so the lookup sees only the
    // folders this test makes.
    env.Set("HOME", PathOf("home").toUtf8());
    env.Set("XDG_CONFIG_HOME", PathOf("home/.config").toUtf8());
    // Asked once before Downloads exists and once after, with the same environment.
    const QString withoutDownloads = ResourceSaveFolder();
    QDir().mkpath(PathOf("home/Downloads"));
    const QString withDownloads = ResourceSaveFolder();
    env.Restore();
    EXPECT_EQ(withoutDownloads, PathOf("home"));
    EXPECT_EQ(withDownloads, PathOf("home/Downloads"));
}
