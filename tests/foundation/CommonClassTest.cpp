/*
 * Tests TFindFirst, a folder walker built from a path ending in a mask plus two flags that choose
 * files, folders or both. Each FileFind call moves to the next match and returns false once none
 * are left; SearchRec, SearchIsDir, SearchType and SearchDateTime then describe the current entry.
 * The fixture fills a fresh temporary folder with plain files, a hidden file, a name without
 * extension, a subfolder holding a file, and a folder whose name ends in .css. The tests compare
 * the names reported for each mask and read one entry's size, attributes and time.
 */
#include "foundation/CommonClass.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct TFound {
    QStringList Names;
    QStringList Dirs;
};

// Drains one walker from start to end, keeping every reported name and, in a second list, the
// names it flags as folders, so a test can compare whole ordered lists.
TFound Walk(const QString &APath, bool AFiles, bool ADirs)
{
    TFound found;
    TFindFirst find(APath, AFiles, ADirs);
    while (find.FileFind()) {
        found.Names << find.SearchRec().Name;
        if (find.SearchIsDir())
            found.Dirs << find.SearchRec().Name;
    }
    return found;
}

} // namespace

class CommonClassTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        WriteFile("b.css", "12345");
        WriteFile("a.css", "1");
        WriteFile(".hidden", "");
        WriteFile("noext", "");
        WriteFile("theme/inner.css", "");
        // A folder named like a style sheet shows that masks match folders too, and that asking
        // for files only leaves it out.
        QDir(Dir()).mkdir("zdir.css");
    }
};

TEST_F(CommonClassTest, ReportsFilesFoldersOrBothInNameOrder)
{
    // The rows show that masks are case-sensitive ("*.CSS" finds nothing), "*.*" also matches
    // names without a dot, "?" stands for exactly one character, "." and ".." are never reported,
    // and theme/inner.css is not listed because the walk stays in one folder.
    struct Case {
        const char *mask;
        bool files, dirs;
        QStringList names;
    } cases[] = {
        {"*", true, true, {".hidden", "a.css", "b.css", "noext", "theme", "zdir.css"}},
        {"*.*", true, true, {".hidden", "a.css", "b.css", "noext", "theme", "zdir.css"}},
        {"*", true, false, {".hidden", "a.css", "b.css", "noext"}},
        {"*", false, true, {"theme", "zdir.css"}},
        {"*.css", true, true, {"a.css", "b.css", "zdir.css"}},
        {"?.css", true, false, {"a.css", "b.css"}},
        {"*.CSS", true, true, {}},
        {"*.none", true, true, {}},
        {"b.css", true, true, {"b.css"}},
        {"zdir.css", true, false, {}},
        {".", true, true, {}},
        {"..", true, true, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Walk(PathOf(c.mask), c.files, c.dirs).Names, c.names) << c.mask << c.files << c.dirs;
    EXPECT_EQ(Walk(PathOf("*"), true, true).Dirs, QStringList({"theme", "zdir.css"}));
    EXPECT_TRUE(Walk(PathOf("missing/*"), true, true).Names.isEmpty());
}

TEST_F(CommonClassTest, EntryCarriesSizeAttributesAndTime)
{
    ::chmod(QFile::encodeName(PathOf("a.css")).constData(), 0444);
    TFindFirst find(PathOf("*"), true, true);
    ASSERT_TRUE(find.FileFind());
    EXPECT_EQ(find.SearchRec().Name, ".hidden");
    EXPECT_TRUE(find.SearchType(faHidden));
    ASSERT_TRUE(find.FileFind());
    EXPECT_EQ(find.SearchRec().Name, "a.css");
    // a.css was made read-only above; the check passes with faDirectory also in the mask, and the
    // b.css entry passes on faArchive alone, so a mixed mask here succeeds when at least one of
    // its bits is set.
    EXPECT_TRUE(find.SearchType(faReadOnly | faDirectory));
    EXPECT_FALSE(find.SearchIsDir());
    EXPECT_EQ(find.SearchRec().Size, 1);
    EXPECT_EQ(find.SearchDateTime(), QFileInfo(PathOf("a.css")).lastModified());
    ASSERT_TRUE(find.FileFind());
    // The third entry is b.css, which holds five bytes, is writable and not hidden, and carries
    // the archive attribute.
    EXPECT_EQ(find.SearchRec().Size, 5);
    EXPECT_FALSE(find.SearchType(faReadOnly | faHidden | faDirectory));
    EXPECT_TRUE(find.SearchType(faArchive));
    // The walk ends once and stays ended.
    while (find.FileFind()) {
    }
    EXPECT_FALSE(find.FileFind());
}
