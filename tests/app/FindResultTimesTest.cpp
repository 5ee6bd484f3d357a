// The times of the result list's notes: the sort keys come from the service's numbers,
// the shown date-times are local, and both stand for the same instant.
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"
#include "app/FindResultList.h"
#include "evernote/EdamTime.h"
#include "evernote/Evernote.h"

#include <NoteStore_types.h>

#include <gtest/gtest.h>

namespace {

// The fixture's Dir() is a fresh temporary folder, which the account below takes as its folder.
class FindResultTimesTest : public testsupport::TempDirTest {};

TEST_F(FindResultTimesTest, KeysAreTheInstantsOfTheShownLocalTimes)
{
    // A zone with summer time, so a wrong offset would show.
    testsupport::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // The account only serves as the owner that MakeNoteItemFindResultNote is handed; the
    // conversion under test reads the times from the metadata.
    TTavroEvernote account(QStringLiteral("S=s1:U=1:E=0:C=0:P=0:A=test:V=2:H=00"),
                           QStringLiteral("http://127.0.0.1:9/shard/s1/notestore"), Dir());
    struct TCase {
        const char *Name;
        qint64 Created, Updated, Deleted;
    };
    // The expected values come from EdamTimeToDateTime, and each key must match its shown time.
    // For example, 1700000000999 shows as second 1700000000, so its key is 1700000000000. Before
    // the epoch, -1500 becomes -1000 and -999 becomes 0.
    const TCase cases[] = {
        {"unsent times read as the epoch", 0, 0, 0},
        {"milliseconds are dropped", 1700000000999, 1700000000001, 1700000000500},
        {"before the epoch, truncated toward zero", -1500, -999, -1},
        {"around the spring change of the clock", 1711846799000, 1711846800000, 1711850400000},
        {"around the autumn change of the clock", 1729990799000, 1729994400000, 1729998000000},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        evernote::edam::NoteMetadata metadata;
        metadata.__set_guid("0a1b2c3d-0000-4000-8000-000000000001");
        metadata.__set_title("note");
        metadata.__set_created(test.Created);
        metadata.__set_updated(test.Updated);
        // A zero Deleted is left unset, so the first case also checks that an unsent field reads
        // the same as a sent zero.
        if (test.Deleted)
            metadata.__set_deleted(test.Deleted);
        const auto note = MakeNoteItemFindResultNote(&account, metadata, nullptr);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->Created(), EdamTimeToDateTime(test.Created, false));
        EXPECT_EQ(note->Updated(), EdamTimeToDateTime(test.Updated, false));
        EXPECT_EQ(note->Deleted(), EdamTimeToDateTime(test.Deleted, false));
        EXPECT_EQ(note->Updated().timeSpec(), Qt::LocalTime);
        // Each key must be the instant of its shown local time. A key taken straight from the
        // service's milliseconds would keep the 999 that the shown time drops.
        EXPECT_EQ(note->CreatedKey(), note->Created().toMSecsSinceEpoch());
        EXPECT_EQ(note->UpdatedKey(), note->Updated().toMSecsSinceEpoch());
        EXPECT_EQ(note->DeletedKey(), note->Deleted().toMSecsSinceEpoch());
    }
}

TEST_F(FindResultTimesTest, TimesWithinOneSecondTieAndKeepTheirOrder)
{
    TTavroEvernote account(QStringLiteral("S=s1:U=1:E=0:C=0:P=0:A=test:V=2:H=00"),
                           QStringLiteral("http://127.0.0.1:9/shard/s1/notestore"), Dir());
    TFindResultList list;
    // With milliseconds dropped, n0, n1 and n3 all fall on second 1700000000 and tie. n2 is one
    // second earlier, at 1699999999.
    const qint64 updated[] = {1700000000100, 1700000000900, 1699999999000, 1700000000500};
    for (int i = 0; i < 4; ++i) {
        evernote::edam::NoteMetadata metadata;
        metadata.__set_guid("0a1b2c3d-0000-4000-8000-00000000000" + std::to_string(i));
        metadata.__set_title("n" + std::to_string(i));
        metadata.__set_updated(updated[i]);
        list.push_back(MakeNoteItemFindResultNote(&account, metadata, nullptr));
    }
    // The last argument picks ascending (true) or descending (false), as the two expected orders
    // show. The tied notes keep the order in which they were pushed.
    SortFindResult(list, false, SortOrderUpdated, true);
    QStringList titles;
    for (const auto &note : list)
        titles << note->Title();
    EXPECT_EQ(titles, QStringList({"n2", "n0", "n1", "n3"}));
    // The list arrives here already in the order n2, n0, n1, n3, so a tie-break that kept the
    // input order would give n0, n1, n3, n2.
    SortFindResult(list, false, SortOrderUpdated, false);
    titles.clear();
    for (const auto &note : list)
        titles << note->Title();
    // Descending reverses the tie-break too.
    EXPECT_EQ(titles, QStringList({"n3", "n1", "n0", "n2"}));
}

} // namespace
