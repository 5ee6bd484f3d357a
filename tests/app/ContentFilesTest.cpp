#include "app/ContentFiles.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using testsupport::TempDirTest;

namespace {
void SetMTime(const QString &path, const QDateTime &when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}
} // namespace

class ContentFilesTest : public TempDirTest {};

TEST_F(ContentFilesTest, CopiesMissingAndOlderFilesOnly)
{
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-2);
    const QString src = PathOf("src"), dst = PathOf("dst");
    WriteFile("src/missing.js", "new");
    WriteFile("src/older.css", "new");
    WriteFile("src/same.css", "new");
    WriteFile("src/newer.css", "new");
    WriteFile("src/sub/deep.txt", "sub");
    WriteFile("dst/older.css", "old");
    WriteFile("dst/same.css", "user");
    WriteFile("dst/newer.css", "user");
    for (const char *n : {"missing.js", "older.css", "same.css", "newer.css"})
        SetMTime(src + "/" + n, t0);
    SetMTime(dst + "/older.css", t0.addSecs(-60));
    SetMTime(dst + "/same.css", t0);
    SetMTime(dst + "/newer.css", t0.addSecs(60));

    EXPECT_EQ(contentfiles::CopyNewerFiles(src, dst), 2);
    EXPECT_EQ(ReadFile(dst + "/missing.js"), "new");
    EXPECT_EQ(ReadFile(dst + "/older.css"), "new");
    EXPECT_EQ(ReadFile(dst + "/same.css"), "user");
    EXPECT_EQ(ReadFile(dst + "/newer.css"), "user");
    EXPECT_FALSE(QFileInfo::exists(dst + "/sub"));
    // The copy keeps the source's time, so a second run copies nothing.
    EXPECT_EQ(contentfiles::CopyNewerFiles(src, dst), 0);
}

TEST_F(ContentFilesTest, MissingSourceStillCreatesTarget)
{
    EXPECT_EQ(contentfiles::CopyNewerFiles(PathOf("none"), PathOf("a/b/theme")), 0);
    EXPECT_TRUE(QFileInfo(PathOf("a/b/theme")).isDir());
}

TEST_F(ContentFilesTest, ThemeScriptListsNamesAndIndex)
{
    WriteFile("theme/dark.css", "");
    WriteFile("theme/light.css", "");
    WriteFile("theme/notes.txt", "");
    const QStringList names = contentfiles::ContentThemeNames(PathOf("theme"));
    ASSERT_EQ(names, QStringList({"dark", "light"}));
    EXPECT_EQ(contentfiles::ThemeScriptText(names, "LIGHT"),
              "const themes = ['dark','light'];\r\nconst themeIndex = 1;");
    EXPECT_EQ(contentfiles::ThemeScriptText(names, ""), "const themes = ['dark','light'];\r\nconst themeIndex = -1;");
    EXPECT_EQ(contentfiles::ThemeScriptText({}, "dark"), "const themes = [];\r\nconst themeIndex = -1;");
}

TEST_F(ContentFilesTest, HostileStyleNameCannotLeaveItsString)
{
    const QString hostile = "x'];alert(1);//\\\n";
    const QString text = contentfiles::ThemeScriptText({hostile, "my style"}, hostile);
    EXPECT_EQ(text, "const themes = ['x\\'];alert(1);//\\\\\\n','my style'];\r\nconst themeIndex = 0;");
}
