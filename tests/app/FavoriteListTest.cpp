/*
 * Tests the helpers behind the favorites button list: cleaning up separators, choosing each
 * button's image and hint, reordering by an index list, enabling the result menu, asking for a
 * caption, and saving and loading the list as a JSON file. Small helpers turn a picture of words
 * into records and back, so each case reads as plain strings. The file tests run in a
 * temporary-folder fixture and check both the list left in memory and what is on disk.
 */
#include "app/FavoriteList.h"
#include "support/AsUser.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace favorites;

namespace {

// A list from a short picture: "|" is a separator, any other word a button of that name.
QList<TFavoriteRecord> Records(const QStringList &AWords)
{
    // Each word gives a record with only its name set; "|" gives an empty name, which the code
    // under test takes as a separator.
    QList<TFavoriteRecord> list;
    for (const QString &word : AWords) {
        TFavoriteRecord r;
        r.name = word == "|" ? QString() : word;
        list.append(r);
    }
    return list;
}

// The inverse of Records: an empty name prints as "|", so a picture comes back unchanged as long
// as it holds no empty words.
QStringList Names(const QList<TFavoriteRecord> &AList)
{
    QStringList words;
    for (const TFavoriteRecord &r : AList)
        words << (r.name.isEmpty() ? QStringLiteral("|") : r.name);
    return words;
}

// Fields are set in the order given, so a later pair overrides an earlier one, and unknown field
// names are ignored. The name starts as "button" so the record is never a separator unless "name"
// is given as empty. userId goes through toInt, so text that is not a number gives 0.
TFavoriteRecord Record(std::initializer_list<std::pair<const char *, QString>> AFields)
{
    TFavoriteRecord r;
    r.name = "button";
    for (const auto &[field, value] : AFields) {
        // Compared as std::string so the checks below compare text, not pointers.
        const std::string name = field;
        if (name == "name")
            r.name = value;
        else if (name == "shard")
            r.shard = value;
        else if (name == "userId")
            r.userId = value.toInt();
        else if (name == "notebookGuid")
            r.notebookGuid = value;
        else if (name == "tagGuid")
            r.tagGuid = value;
        else if (name == "noteGuid")
            r.noteGuid = value;
        else if (name == "linkedNotebookGuid")
            r.linkedNotebookGuid = value;
        else if (name == "stack")
            r.stack = value;
        else if (name == "words")
            r.words = value;
    }
    return r;
}

} // namespace

// In short: every leading separator goes, each run of separators shrinks to one, and one trailing
// separator stays, so a list of separators alone ends empty.
TEST(FavoriteListTest, SurplusSeparatorsGoLeadingAndDoubledButTrailingStays)
{
    const struct {
        QStringList In, Out;
    } cases[] = {
        {{"|", "|", "a", "|", "|", "b", "|"}, {"a", "|", "b", "|"}},
        {{"a", "|", "|", "|", "b"}, {"a", "|", "b"}},
        {{"|", "|", "|"}, {}},
        {{"a", "|"}, {"a", "|"}},
        {{"a", "|", "|"}, {"a", "|"}},
        {{}, {}},
        // A name of blanks is a button: emptiness is not trimmed.
        {{" ", "|", "a"}, {" ", "|", "a"}},
    };
    // Each case starts from a fresh list, and a failure prints the input picture.
    for (const auto &c : cases) {
        QList<TFavoriteRecord> list = Records(c.In);
        RemoveSurplusSeparators(list);
        EXPECT_EQ(Names(list), c.Out) << c.In.join(' ').toStdString();
    }
}

// The table fixes which rule wins when fields overlap. An empty name gives -1 even with a notebook
// GUID. A notebook GUID beats a tag (1). A tag beats words that start with "stack:" (4). A note
// beats words (5). "stack:" is matched after leading blanks and in any case (3), while words that
// do not match give 6. A record with only account fields gives 0.
TEST(FavoriteListTest, ImageIndexFirstRuleThatApplies)
{
    const struct {
        const char *Label;
        TFavoriteRecord Record;
        int Image;
    } cases[] = {
        {"separator", Record({{"name", ""}, {"notebookGuid", "nb"}}), -1},
        {"linked notebook", Record({{"linkedNotebookGuid", "ln"}}), 3},
        {"linked notebook tag", Record({{"linkedNotebookGuid", "ln"}, {"tagGuid", "t"}}), 4},
        // A note of a linked notebook carries the notebook's GUID: image 3, as it always was.
        {"note of a linked notebook", Record({{"linkedNotebookGuid", "ln"}, {"noteGuid", "n"}}), 3},
        {"linked root", Record({{"linkedNotebookGuid", "*"}}), 3},
        {"notebook", Record({{"notebookGuid", "nb"}, {"tagGuid", "t"}}), 1},
        {"notebook root", Record({{"notebookGuid", "*"}}), 1},
        {"tag", Record({{"tagGuid", "t"}, {"words", "stack:x"}}), 4},
        {"tag root", Record({{"tagGuid", "*"}}), 4},
        {"stack words", Record({{"words", "  STACK:Work plans"}, {"noteGuid", "n"}}), 3},
        {"stack words mixed case", Record({{"words", "Stack:x"}}), 3},
        {"stack without colon", Record({{"words", "stack x"}}), 6},
        {"note", Record({{"noteGuid", "n"}, {"words", "w"}}), 5},
        {"words", Record({{"words", "rocket"}}), 6},
        {"blank words are words", Record({{"words", " "}}), 6},
        // The stack field is not consulted: a stack shortcut shows the account image.
        {"stack", Record({{"stack", "Work"}, {"shard", "s1"}, {"userId", "1"}}), 0},
        {"account", Record({{"shard", "s1"}, {"userId", "1"}}), 0},
    };
    // The label names the failing case.
    for (const auto &c : cases)
        EXPECT_EQ(FavoriteImageIndex(c.Record), c.Image) << c.Label;
}

// The words come first; the account line "shard/userId" follows, after CRLF, only when the shard
// is not empty and the userId is not zero.
TEST(FavoriteListTest, HintHoldsWordsThenAccountLine)
{
    EXPECT_EQ(FavoriteHint(Record({{"words", "rocket"}})), "rocket");
    EXPECT_EQ(FavoriteHint(Record({{"words", "rocket"}, {"shard", "s1"}, {"userId", "42"}})), "rocket\r\ns1/42");
    EXPECT_EQ(FavoriteHint(Record({{"shard", "s1"}, {"userId", "42"}})), "s1/42");
    EXPECT_EQ(FavoriteHint(Record({{"shard", "s1"}, {"userId", "0"}})), "");
    EXPECT_EQ(FavoriteHint(Record({{"shard", ""}, {"userId", "42"}})), "");
    EXPECT_EQ(FavoriteHint(Record({})), "");
}

// MoveOrder(count, from, to) gives the new order as old indexes when the item at from moves before
// slot to. For example, (4, 0, 3) puts item 0 before old item 3: {1, 2, 0, 3}. A move to its own
// slot or to the slot just after it changes nothing and gives no order. So does a from outside the
// list or a to past count.
TEST(FavoriteListTest, MoveOrderAndReorder)
{
    EXPECT_EQ(MoveOrder(4, 0, 3), QList<int>({1, 2, 0, 3}));
    EXPECT_EQ(MoveOrder(4, 0, 4), QList<int>({1, 2, 3, 0}));
    EXPECT_EQ(MoveOrder(4, 3, 0), QList<int>({3, 0, 1, 2}));
    EXPECT_EQ(MoveOrder(4, 2, 1), QList<int>({0, 2, 1, 3}));
    EXPECT_FALSE(MoveOrder(4, 1, 1));
    EXPECT_FALSE(MoveOrder(4, 1, 2));
    EXPECT_FALSE(MoveOrder(4, 4, 0));
    EXPECT_FALSE(MoveOrder(4, 0, 5));

    // ReorderedFavorites builds the new list by taking records at the given indexes in turn.
    const QList<TFavoriteRecord> list = Records(QStringList{"a", "|", "b", "c"});
    EXPECT_EQ(Names(ReorderedFavorites(list, {3, 0, 1, 2})), QStringList({"c", "a", "|", "b"}));
    // Records the new order does not name are gone; stray indexes are skipped.
    EXPECT_EQ(Names(ReorderedFavorites(list, {2, 9, -1, 0})), QStringList({"b", "a"}));
}

// The input fields are given by position. Each case only checks the three flags that come out.
TEST(FavoriteListTest, ResultMenuEnabling)
{
    const struct {
        const char *Label;
        TResultMenuInput In;
        bool Note, Node, Words;
    } cases[] = {
        {"nothing", {}, false, false, false},
        {"report row", {true, true, true, false, -1, false, ""}, true, false, false},
        {"report without a row", {true, true, false, false, 3, false, ""}, false, false, false},
        {"empty result", {false, true, true, true, 0, false, ""}, false, false, false},
        {"summary item", {true, false, true, true, 0, false, ""}, true, false, false},
        {"summary without item", {true, false, false, true, -1, false, ""}, false, false, false},
        {"hidden report's row", {true, false, true, false, 2, false, ""}, false, false, false},
        {"node below the top", {false, true, false, false, -1, true, ""}, false, true, false},
        {"blank words", {false, true, false, false, -1, false, "  \t"}, false, false, false},
        {"words", {false, true, false, false, -1, false, "rocket"}, false, false, true},
    };
    for (const auto &c : cases) {
        const TResultMenuState s = ResultMenuState(c.In);
        EXPECT_EQ(s.AddNote, c.Note) << c.Label;
        EXPECT_EQ(s.AddNodeAndWords, c.Node) << c.Label;
        EXPECT_EQ(s.AddWords, c.Words) << c.Label;
    }
}

// The prompt is shown first with the proposed caption, then again with each empty answer it
// returned, until an answer is not empty.
TEST(FavoriteListTest, CaptionQuestionAsksAgainWhenEmptyAndStopsOnCancel)
{
    QStringList shown;
    // Consumed in order: two empty answers force two more prompts before "Rockets" is accepted.
    QStringList answers{"", "", "Rockets"};
    const auto ask = [&](QString &AValue) {
        shown << AValue;
        AValue = answers.takeFirst();
        return true;
    };
    EXPECT_EQ(AskShortcutCaption(ask, "proposed"), "Rockets");
    EXPECT_EQ(shown, QStringList({"proposed", "", ""}));

    // When the callback returns false the prompt is not shown again, and whatever it wrote is
    // ignored.
    int asked = 0;
    EXPECT_FALSE(AskShortcutCaption(
        [&](QString &AValue) {
            ++asked;
            AValue = "ignored";
            return false;
        },
        "x"));
    EXPECT_EQ(asked, 1);
    // A caption of blanks is not empty and is taken as it stands.
    EXPECT_EQ(AskShortcutCaption([](QString &AValue) { AValue = " "; return true; }, ""), " ");
}

// The fixture supplies the temporary folder, with PathOf, ReadFile and WriteFile working inside
// it.
class FavoriteFileTest : public testsupport::TempDirTest {};

// A save cleans the separators in the caller's list itself. It writes without a UTF-8 byte-order
// mark, keeps the field order, and writes userId as a number. The loaded list equals the cleaned
// one field for field.
TEST_F(FavoriteFileTest, RoundTripDropsSurplusSeparatorsAndKeepsFields)
{
    TFavoriteRecordList list;
    list.favorites = Records(QStringList{"|", "a", "|", "|", "b", "|"});
    list.favorites[1] = Record({{"name", "a"}, {"shard", "s1"}, {"userId", "7"}, {"notebookGuid", "nb"},
                                {"tagGuid", "t"}, {"noteGuid", "n"}, {"linkedNotebookGuid", "ln"},
                                {"stack", "Work"}, {"words", "rocket \"x\""}});
    // The "pref" folder does not exist yet, so the save has to create it.
    const QString path = PathOf("pref/shortcut.json");
    ASSERT_TRUE(SaveFavoriteFile(path, list));
    EXPECT_EQ(Names(list.favorites), QStringList({"a", "|", "b", "|"}));
    const QByteArray bytes = ReadFile(path);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.startsWith(R"({"favorites":[{"name":"a","shard":"s1","userId":7,)")) << bytes.toStdString();

    TFavoriteRecordList read;
    // Stale content shows that a load replaces the list rather than appending to it.
    read.favorites = Records(QStringList{"stale"});
    EXPECT_EQ(LoadFavoriteFile(path, read).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(read, list);
}

// A missing file and a file of "{}" both count as Missing. A cut-off file is Corrupt. In every
// case the list is emptied. The next save keeps the corrupt bytes aside in a ".corrupt" file and
// then writes the new list.
TEST_F(FavoriteFileTest, MissingShortAndCorruptFilesGiveAnEmptyListAndCorruptIsKeptAside)
{
    TFavoriteRecordList list;
    list.favorites = Records(QStringList{"stale"});
    EXPECT_EQ(LoadFavoriteFile(PathOf("none.json"), list).Status, TJsonFileStatus::Missing);
    EXPECT_TRUE(list.favorites.isEmpty());

    list.favorites = Records(QStringList{"stale"});
    EXPECT_EQ(LoadFavoriteFile(WriteFile("short.json", "{}"), list).Status, TJsonFileStatus::Missing);
    EXPECT_TRUE(list.favorites.isEmpty());

    const QByteArray broken = R"({"favorites":[{"name":"a",)";
    const QString path = WriteFile("shortcut.json", broken);
    list.favorites = Records(QStringList{"stale"});
    EXPECT_EQ(LoadFavoriteFile(path, list).Status, TJsonFileStatus::Corrupt);
    EXPECT_TRUE(list.favorites.isEmpty());

    list.favorites = Records(QStringList{"new"});
    ASSERT_TRUE(SaveFavoriteFile(path, list));
    EXPECT_EQ(ReadFile(path + ".corrupt"), broken);
    TFavoriteRecordList read;
    EXPECT_EQ(LoadFavoriteFile(path, read).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(Names(read.favorites), QStringList({"new"}));
}

TEST_F(FavoriteFileTest, ReadOnlyFolderFailsTheSaveAndKeepsTheOldFile)
{
    // Root writes anywhere, so the folder is tried by an unprivileged user.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir()).constData(), 0777), 0);
    const QString folder = PathOf("pref");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const QString path = folder + "/shortcut.json";
    // The first save, made by the same unprivileged user, leaves an old file in place before the
    // folder is made read-only.
    ASSERT_TRUE(testsupport::RunAsUnprivileged([&] {
        TFavoriteRecordList list;
        list.favorites = Records(QStringList{"old"});
        return SaveFavoriteFile(path, list);
    }));
    // With 0555 the folder can no longer take new entries, so the save must fail.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    EXPECT_TRUE(testsupport::RunAsUnprivileged([&] {
        TFavoriteRecordList list;
        list.favorites = Records(QStringList{"|", "new"});
        const bool saved = SaveFavoriteFile(path, list);
        // The list keeps its change (the leading separator went before the write).
        return !saved && Names(list.favorites) == QStringList({"new"});
    }));
    // Read back by the test's own user: the failed save left the old file whole and readable.
    TFavoriteRecordList read;
    EXPECT_EQ(LoadFavoriteFile(path, read).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(Names(read.favorites), QStringList({"old"}));
}
