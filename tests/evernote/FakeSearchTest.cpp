// The fake service reads the search words as the service does: negated terms, "any:",
// intitle:, tag prefixes and dates, absolute and relative, in the user's time zone.
#include "FakeEvernote.h"
#include "FakeSampleData.h"
#include "evernote/EvernoteClient.h"

#include <NoteStore.h>

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

using namespace evernote::edam;

namespace {

// A moment in Berlin, where the user lives.
int64_t Berlin(int AYear, int AMonth, int ADay, int AHour, int AMinute = 0)
{
    return QDateTime(QDate(AYear, AMonth, ADay), QTime(AHour, AMinute), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch();
}

class FakeSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FUser = FFake.AddUser("alice", "s1", "Alice", "Europe/Berlin");
        FToken = TFakeEvernote::MakeToken("s1", FUser);
        FFake.AddToken(FUser, FToken);
        const auto inbox = FFake.AddNotebook(FUser, "Inbox");
        const auto projects = FFake.AddNotebook(FUser, "Projects", "Work");
        const auto todo = FFake.AddTag(FUser, "todo");
        const auto urgent = FFake.AddTag(FUser, "urgent", todo);
        // Searched on Wednesday 15 May 2024 at noon; the week began on Sunday the 12th.
        FFake.SetSearchTime(Berlin(2024, 5, 15, 12));
        Add("Garden plan", "seeds and beds", inbox, {todo}, Berlin(2024, 5, 15, 9));
        // Still the 14th in UTC.
        Add("Garden tools", "a spade", inbox, {}, Berlin(2024, 5, 15, 0, 30));
        Add("Budget", "the garden costs", projects, {}, Berlin(2024, 5, 14, 8));
        Add("Invoice May", "for the garden", projects, {urgent}, Berlin(2024, 5, 12, 10));
        Add("Trip notes", "train times", inbox, {todo}, Berlin(2024, 5, 3, 10));
        Add("Old garden", "last year's beds", projects, {}, Berlin(2023, 12, 31, 22));
        ASSERT_TRUE(FFake.Start());
    }

    void Add(const std::string &ATitle, const std::string &AText, const std::string &ANotebook,
             std::vector<std::string> ATags, int64_t ACreated)
    {
        auto note = TFakeEvernote::MakeNote(ATitle, "<p>" + AText + "</p>", ANotebook);
        note.__set_tagGuids(std::move(ATags));
        note.__set_created(ACreated);
        note.__set_updated(ACreated + 3600 * 1000);
        FFake.AddNote(FUser, note);
    }

    // The titles the words find, sorted.
    std::vector<std::string> Find(const std::string &AWords)
    {
        TNoteStoreClient store(QString::fromStdString(FFake.NoteStoreUrl("s1")));
        NoteFilter filter;
        filter.__set_words(AWords);
        NotesMetadataResultSpec spec;
        spec.__set_includeTitle(true);
        NotesMetadataList list;
        store->findNotesMetadata(list, FToken, filter, 0, 250, spec);
        std::vector<std::string> titles;
        for (const auto &note : list.notes)
            titles.push_back(note.title);
        std::sort(titles.begin(), titles.end());
        return titles;
    }

    TFakeEvernote FFake;
    int32_t FUser = 0;
    std::string FToken;
};

} // namespace

TEST_F(FakeSearchTest, TermsNegationAndAny)
{
    using TTitles = std::vector<std::string>;
    const struct {
        const char *Words;
        TTitles Expected;
    } cases[] = {
        {"garden", {"Budget", "Garden plan", "Garden tools", "Invoice May", "Old garden"}},
        {"garden -tag:todo", {"Budget", "Garden tools", "Invoice May", "Old garden"}},
        {"-tag:*", {"Budget", "Garden tools", "Old garden"}},
        {"tag:urg*", {"Invoice May"}},
        {"intitle:garden", {"Garden plan", "Garden tools", "Old garden"}},
        {"intitle:\"garden t\"", {"Garden tools"}},
        {"garden -intitle:garden", {"Budget", "Invoice May"}},
        {"any: tag:urgent intitle:trip", {"Invoice May", "Trip notes"}},
        {"any: spade train", {"Garden tools", "Trip notes"}},
        {"any: -tag:* tag:urgent", {"Budget", "Garden tools", "Invoice May", "Old garden"}},
        // Notebooks and stacks restrict the notes whatever any: says.
        {"any: notebook:inbox spade train", {"Garden tools", "Trip notes"}},
        {"any: stack:work spade budget", {"Budget"}},
        {"garden -notebook:inbox", {"Budget", "Invoice May", "Old garden"}},
        {"todo:true", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Find(c.Words), c.Expected) << c.Words;
}

TEST_F(FakeSearchTest, DatesAbsoluteAndRelativeInTheUsersTimeZone)
{
    using TTitles = std::vector<std::string>;
    const TTitles sinceYesterday{"Budget", "Garden plan", "Garden tools"};
    const TTitles thisWeek{"Budget", "Garden plan", "Garden tools", "Invoice May"};
    const TTitles thisYear{"Budget", "Garden plan", "Garden tools", "Invoice May", "Trip notes"};
    const struct {
        const char *Words;
        TTitles Expected;
    } cases[] = {
        {"created:day", {"Garden plan", "Garden tools"}},
        {"created:day-1", sinceYesterday},
        {"created:20240514", sinceYesterday},
        {"created:20240514 -created:day", {"Budget"}},
        // A time of day, and UTC with a trailing Z: 22:00 UTC is midnight in Berlin.
        {"created:20240515T080000", {"Garden plan"}},
        {"created:20240514T220000Z", {"Garden plan", "Garden tools"}},
        {"created:week", thisWeek},
        {"created:week-1", thisWeek},
        {"created:week-2", thisYear},
        {"created:month", thisYear},
        {"created:year", thisYear},
        {"-created:year", {"Old garden"}},
        {"created:year-1", {"Budget", "Garden plan", "Garden tools", "Invoice May", "Old garden", "Trip notes"}},
        {"created:20231231 -created:2024", {}},
        {"any: created:day intitle:trip", {"Garden plan", "Garden tools", "Trip notes"}},
        // Updated an hour after each was made.
        {"updated:20240515T093000", {"Garden plan"}},
        // Values in no date form find nothing, negated or not.
        {"created:yesterday", {}},
        {"-created:20241340", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Find(c.Words), c.Expected) << c.Words;
}

TEST(FakeSampleDataSearch, TheDemoWordsFindWhatTheyName)
{
    TFakeEvernote fake;
    const auto accounts = FillSampleData(fake);
    ASSERT_TRUE(fake.Start());
    TNoteStoreClient store(QString::fromStdString(fake.NoteStoreUrl(accounts[0].Shard)));
    const auto count = [&](const std::string &AWords) {
        NoteFilter filter;
        filter.__set_words(AWords);
        NotesMetadataList list;
        store->findNotesMetadata(list, accounts[0].Token, filter, 0, 250, NotesMetadataResultSpec());
        return list.totalNotes;
    };
    const int garden = count("garden");
    const int gardenTodo = count("garden tag:todo");
    ASSERT_GT(gardenTodo, 0);
    EXPECT_EQ(count("garden -tag:todo"), garden - gardenTodo);
    EXPECT_EQ(count("intitle:garden"), garden);
    EXPECT_EQ(count("any: intitle:garden intitle:rocket"), garden + count("rocket"));
    EXPECT_EQ(count("created:20240101"), count(""));
    EXPECT_EQ(count("created:20240201") + count("-created:20240201"), count(""));
    EXPECT_GT(count("created:20240201"), 0);
    EXPECT_LT(count("created:20240201"), count(""));
}
