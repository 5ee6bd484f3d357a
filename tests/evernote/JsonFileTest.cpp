/*
 * Tests the file layer that saves and loads JSON records. A save writes exactly the text
 * RecordToJsonText produces and creates the folders it needs. A load reports Loaded, Missing or
 * Corrupt, and it changes the target only when it reports Loaded. Saving over a corrupt file first
 * keeps its bytes in a numbered .corrupt copy, and Secret files are written owner-only. Every path
 * comes from the PathOf, WriteFile and ReadFile helpers of the fixture's base class.
 */
#include "evernote/JsonFile.h"
#include "evernote/JsonRecords.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class JsonFileTest : public testsupport::TempDirTest {
protected:
    // Builds a new, equal list on each call, so the result can serve as the expected value after
    // loads and saves.
    static TEvernoteAccountList OneAccount()
    {
        TEvernoteAccount account;
        account.token = "enciphered";
        account.shard = "s1";
        account.userid = 42;
        return TEvernoteAccountList{{account}};
    }
};

TEST_F(JsonFileTest, SavedRecordReadsBackAndMissingOrTooShortFilesKeepDefaults)
{
    // Neither prefs nor sub exists yet, so the save has to create both folders.
    const QString path = PathOf("prefs/sub/config.json");
    TSorvanelConfig config = DefaultSorvanelConfig();
    config.searchMax = 250;
    ASSERT_TRUE(SaveJsonRecord(path, config));
    // The file holds exactly the UTF-8 of RecordToJsonText and nothing in front of it.
    EXPECT_EQ(ReadFile(path), RecordToJsonText(config).toUtf8()); // no byte-order mark

    TSorvanelConfig back;
    EXPECT_EQ(LoadJsonRecord(path, back).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(back, config);

    // An empty file and "{}" both count as Missing, not Corrupt, and the defaults passed in
    // survive untouched.
    for (const QByteArray &content : {QByteArray(), QByteArray("{}")}) {
        const QString shortPath = WriteFile("short.json", content);
        TSorvanelConfig defaults = DefaultSorvanelConfig();
        EXPECT_EQ(LoadJsonRecord(shortPath, defaults).Status, TJsonFileStatus::Missing);
        EXPECT_EQ(defaults, DefaultSorvanelConfig());
    }
    TSorvanelConfig defaults = DefaultSorvanelConfig();
    EXPECT_EQ(LoadJsonRecord(PathOf("absent.json"), defaults).Status, TJsonFileStatus::Missing);
    EXPECT_EQ(defaults, DefaultSorvanelConfig());
}

TEST_F(JsonFileTest, CorruptAccountsFileIsReportedAndSurvivesTheNextSaves)
{
    const QByteArray broken = R"({"accounts":[{"token":"abc","shard":"s1",)";
    const QString path = WriteFile("accounts.json", broken);

    TEvernoteAccountList list = OneAccount();
    const TJsonFileRead read = LoadJsonRecord(path, list);
    // A truncated object is Corrupt and comes with a message. The list keeps the value it had
    // before the load.
    EXPECT_EQ(read.Status, TJsonFileStatus::Corrupt);
    EXPECT_FALSE(read.Error.isEmpty());
    EXPECT_EQ(list, OneAccount());

    ASSERT_TRUE(SaveJsonRecord(path, OneAccount(), TJsonFileKind::Secret));
    // The save keeps the broken bytes under path + ".corrupt" before writing the new record, which
    // then loads back.
    EXPECT_EQ(ReadFile(path + ".corrupt"), broken);
    TEvernoteAccountList back;
    EXPECT_EQ(LoadJsonRecord(path, back).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(back, OneAccount());

    // A readable file is simply replaced; a second corrupt one does not replace the first copy.
    ASSERT_TRUE(SaveJsonRecord(path, TEvernoteAccountList{}, TJsonFileKind::Secret));
    // Replacing a readable file makes no copy.
    EXPECT_FALSE(QFileInfo::exists(path + ".corrupt.1"));
    // Valid JSON that is an array and not an object still counts as corrupt. Its copy goes to
    // .corrupt.1, because .corrupt already holds the first one.
    WriteFile("accounts.json", "[1,2,3]");
    ASSERT_TRUE(SaveJsonRecord(path, OneAccount(), TJsonFileKind::Secret));
    EXPECT_EQ(ReadFile(path + ".corrupt"), broken);
    EXPECT_EQ(ReadFile(path + ".corrupt.1"), QByteArray("[1,2,3]"));
}

TEST_F(JsonFileTest, SecretFilesAreOwnerOnlyAndNewFoldersTooButSharedFoldersStayAsTheyAre)
{
    // Read and write for the owner only; a folder also needs the owner's execute bit to be
    // entered.
    const auto ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto ownerOnlyFolder = ownerOnlyFile | QFileDevice::ExeOwner;
    // Owner, group and other bits; Qt's "user" bits only mirror the current user's access.
    const auto mask = QFileDevice::Permissions(0x7077);

    // Both folder levels are new, so the save creates them, and the test expects them owner-only
    // as well.
    const QString made = PathOf("Dralmoxen/Sorvanel");
    ASSERT_TRUE(SaveJsonRecord(made + "/accounts.json", OneAccount(), TJsonFileKind::Secret));
    EXPECT_EQ(QFileInfo(made + "/accounts.json").permissions() & mask, ownerOnlyFile);
    EXPECT_EQ(QFileInfo(made).permissions() & mask, ownerOnlyFolder);

    const QString shared = PathOf("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    // Owner rwx, group and other r-x. The folder already exists, so the save must leave it as it
    // is.
    const auto looseFolder = QFileDevice::Permissions(0x7755);
    ASSERT_TRUE(QFile::setPermissions(shared, looseFolder));
    const QString path = shared + "/accounts.json";
    WriteFile("shared/accounts.json", R"({"accounts":[]})");
    // The old file is readable by group and others; the Secret save must tighten it to owner read
    // and write.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));

    ASSERT_TRUE(SaveJsonRecord(path, OneAccount(), TJsonFileKind::Secret));
    EXPECT_EQ(QFileInfo(path).permissions() & mask, ownerOnlyFile);
    EXPECT_EQ(QFileInfo(shared).permissions() & mask, looseFolder & mask);
}

TEST_F(JsonFileTest, SaveFailsWhenTheFolderCannotBeMade)
{
    // A plain file named blocker stands where the folder must go, so the folder cannot be created
    // and the save returns false.
    WriteFile("blocker", "a file where a folder should be");
    EXPECT_FALSE(SaveJsonRecord(PathOf("blocker/config.json"), TSorvanelConfig{}));
}

} // namespace
