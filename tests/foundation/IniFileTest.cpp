/*
 * Tests TIniFile on files in a temporary folder. The tests check that values are stored verbatim
 * and that section and key names match without regard to case. They cover integer and boolean
 * reading and writing, and edits that keep every other line of the file as it was. They also check
 * that writing into a folder that does not exist fails and that reads then return the default.
 */
#include "foundation/IniFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

class IniFileTest : public testsupport::TempDirTest {};

TEST_F(IniFileTest, ValuesAreVerbatimAndNamesIgnoreCase)
{
    TIniFile ini(PathOf("Sorvanel.ini"));
    EXPECT_EQ(ini.ReadString("System", "CacheDir", "dflt"), "dflt");
    // Backslashes, commas, quotes, equals signs and non-Latin text survive as they are.
    const QString odd = QString::fromUtf8("C:\\a,b\\\"c\"=d ノート");
    ASSERT_TRUE(ini.WriteString("System", "CacheDir", odd));
    // Reading with differently cased section and key names returns the exact value written.
    EXPECT_EQ(ini.ReadString("system", "CACHEDIR", ""), odd);
    EXPECT_TRUE(ini.SectionExists("SYSTEM"));
    EXPECT_TRUE(ini.ValueExists("system", "cachedir"));
    EXPECT_FALSE(ini.ValueExists("system", "other"));
}

TEST_F(IniFileTest, NumbersAndBooleans)
{
    const QString path = WriteFile("a.ini", "[S]\r\nInt=42\r\nHex=0x1F\r\nBad=abc\r\nT=-1\r\nWord=True\r\n");
    TIniFile ini(path);
    struct Case { const char *key; int def; int want; };
    // "0x1F" is read as hex 31; the unparsable "abc" and a missing key both give the default.
    for (const Case &c : {Case{"Int", 0, 42}, Case{"Hex", 0, 31}, Case{"Bad", 7, 7}, Case{"Missing", 9, 9}})
        EXPECT_EQ(ini.ReadInteger("S", c.key, c.def), c.want) << c.key;
    // "-1" is a non-zero integer and reads as true.
    EXPECT_TRUE(ini.ReadBool("S", "T", false));
    EXPECT_TRUE(ini.ReadBool("S", "Missing", true));
    // "True" is not an integer, so ReadBool returns the default even though the word means true.
    EXPECT_FALSE(ini.ReadBool("S", "Word", false));  // not an integer: the default
    ASSERT_TRUE(ini.WriteBool("SetDateTime", "PastDateOnly", false));
    ASSERT_TRUE(ini.WriteBool("SetDateTime", "AlwaysCreatedEqUpdated", true));
    // WriteBool stores "0" and "1".
    EXPECT_EQ(ini.ReadString("SetDateTime", "PastDateOnly", ""), "0");
    EXPECT_EQ(ini.ReadString("SetDateTime", "AlwaysCreatedEqUpdated", ""), "1");
}

TEST_F(IniFileTest, WritesKeepOtherLinesAndEraseRemovesWholeSection)
{
    const QString path = WriteFile("b.ini", "; comment\r\n[Pos1920x1080]\r\nLeft=1\r\nTop=2\r\n\r\n[Theme]\r\nStyle=CARBON\r\n");
    TIniFile ini(path);
    // A lower-case section name finds the existing section; the new key goes after its last key,
    // before the blank line.
    ASSERT_TRUE(ini.WriteInteger("pos1920x1080", "Width", 300));
    // "LEFT" updates the existing Left line in place and keeps its spelling and CRLF ending.
    ASSERT_TRUE(ini.WriteInteger("Pos1920x1080", "LEFT", 5));
    EXPECT_EQ(ReadFile(path),
              QByteArray("; comment\r\n[Pos1920x1080]\r\nLeft=5\r\nTop=2\r\nWidth=300\r\n\r\n[Theme]\r\nStyle=CARBON\r\n"));
    // Keys come back in file order with their stored spelling.
    EXPECT_EQ(ini.ReadSection("POS1920X1080"), QStringList({"Left", "Top", "Width"}));
    ASSERT_TRUE(ini.EraseSection("Pos1920x1080"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Theme"}));
    ASSERT_TRUE(ini.DeleteKey("Theme", "style"));
    EXPECT_EQ(ini.ReadString("Theme", "Style", "Windows"), "Windows");
    // Erasing a section that does not exist still reports success.
    EXPECT_TRUE(ini.EraseSection("Absent"));
}

TEST_F(IniFileTest, UnwritableFolderReportsFailure)
{
    TIniFile ini(PathOf("no/such/folder/x.ini"));
    EXPECT_FALSE(ini.WriteString("A", "B", "C"));
    EXPECT_EQ(ini.ReadString("A", "B", "d"), "d");
}
