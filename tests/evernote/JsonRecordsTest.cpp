/*
 * Tests the conversion between record structs and JSON text. Hand-written fixtures must read and
 * then write back to the identical text. Member names match without regard to case, and members
 * not given read as zero. A text that fails leaves the record untouched and gives an error naming
 * where it failed. Date times are written with the local offset in force at their moment.
 * ScopedTimeZone sets the zone for one scope, so Local values and written offsets depend on it.
 */
#include "evernote/JsonRecords.h"
#include "support/ScopedTimeZone.h"

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

namespace {

using testsupport::ScopedTimeZone;

// Reads from the json folder under SORVANEL_TEST_DATA. If the file cannot be opened it returns an
// empty string, which ExpectRoundTrip reports as a failure.
QString Fixture(const QString &AName)
{
    QFile f(QStringLiteral(SORVANEL_TEST_DATA "/json/") + AName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Reads the fixture, writes the record again and expects the very same text.
template <JsonRecord R>
R ExpectRoundTrip(const QString &AName)
{
    const QString text = Fixture(AName);
    EXPECT_FALSE(text.isEmpty()) << AName.toStdString();
    R record;
    QString error;
    EXPECT_TRUE(RecordFromJsonText(text, record, &error)) << AName.toStdString() << ": " << error.toStdString();
    // A byte-for-byte match pins spacing, member order and escaping, not just the values. The
    // record is returned so callers can check single fields.
    EXPECT_EQ(RecordToJsonText(record), text) << AName.toStdString();
    return record;
}

QDateTime Local(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    // A QDateTime built without a time spec is local time, so it depends on the zone set in the
    // test.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

TEST(JsonRecords, EveryRecordRoundTripsItsHandWrittenFixtureByteForByte)
{
    // In the POSIX TZ form "XST-9" is nine hours east of UTC, matching the +09:00 offsets in
    // accounts-plus9.json.
    const ScopedTimeZone tz("XST-9");

    const auto config = ExpectRoundTrip<TSorvanelConfig>("config.json");
    EXPECT_EQ(config.logLevel, 2);
    // The fixture's backslashes read back as single literal backslashes; the program's default
    // uses forward slashes instead.
    EXPECT_EQ(config.EvernoteResourceCachePath, "%APPDATA%\\Evernote\\resource-cache");

    const auto preference = ExpectRoundTrip<TSorvanelPreference>("preference.json");
    EXPECT_EQ(preference.sortOrder, 5);

    const auto accounts = ExpectRoundTrip<TEvernoteAccountList>("accounts-plus9.json");
    ASSERT_EQ(accounts.accounts.size(), 2);
    EXPECT_EQ(accounts.accounts[0].userid, 123456);
    EXPECT_EQ(accounts.accounts[0].created, Local(2025, 6, 3, 10, 20, 30));
    EXPECT_EQ(accounts.accounts[0].browserOption, "-private-window \"%WEBLINK%\"");
    // Milliseconds survive: .999 in the fixture reads back as 999 ms.
    EXPECT_EQ(accounts.accounts[1].created, Local(2024, 12, 31, 23, 59, 59, 999));
    EXPECT_FALSE(accounts.accounts[1].expiry.isValid());

    const auto favorites = ExpectRoundTrip<TFavoriteRecordList>("shortcut.json");
    ASSERT_EQ(favorites.favorites.size(), 2);
    EXPECT_EQ(favorites.favorites[1].stack, "Work");

    const auto words = ExpectRoundTrip<TWordsShortcutList>("shortcutWords.json");
    ASSERT_EQ(words.shortcuts.size(), 2);
    EXPECT_EQ(words.shortcuts[1].words, QString::fromUtf8("日本 \"quoted\""));

    const auto colors = ExpectRoundTrip<TTagColorList>("tagcolor.json");
    ASSERT_EQ(colors.tagcolors.size(), 3);
    EXPECT_EQ(colors.tagcolors[0].color, 0x0000FF); // red
    EXPECT_EQ(colors.tagcolors[1].color, 0xFF8000); // blue with half green
    EXPECT_LT(colors.tagcolors[2].color, 0);        // a system colour

    const auto note = ExpectRoundTrip<TJsonNoteItem>("note.json");
    EXPECT_EQ(note.noteTitle, "Trip \\ plan \"2025\"");
    ASSERT_EQ(note.tags.size(), 2);
    EXPECT_EQ(note.tags[1].name, "trip");
    ASSERT_EQ(note.resources.size(), 1);
    // 5 GiB does not fit in 32 bits, so resource sizes must be read and written as 64-bit.
    EXPECT_EQ(note.resources[0].size, Q_INT64_C(5368709120));

    const auto meta = ExpectRoundTrip<TJsonEvernoteResourceAttribute>("resource.meta");
    EXPECT_EQ(meta.etag, "\"4700\"");

    const auto user = ExpectRoundTrip<TSimpleUserStoreUser>("user.json");
    EXPECT_EQ(user.userLastUpdated, Q_INT64_C(1717400000123));

    const auto draft = ExpectRoundTrip<TEditTextNoteData>("draft.json");
    // CR LF and the control character U+0001 survive the round trip unchanged.
    EXPECT_EQ(draft.contentText, QString("first\r\nsecond") + QChar(1));
    EXPECT_EQ(draft.files, QStringList({"/home/j/a b.pdf", "/tmp/x.png"}));
    EXPECT_EQ(draft.markdownIndex, -1);

    const auto scroll = ExpectRoundTrip<TScrollPos>("scroll.json");
    EXPECT_EQ(scroll, (TScrollPos{0, 120}));
}

TEST(JsonRecords, MemberNamesMatchWithoutRegardToCaseAndMissingOnesStayZero)
{
    TScrollPos scroll{5, 5};
    ASSERT_TRUE(RecordFromJsonText(R"({"Y":120})", scroll));
    // x began as 5 but is now 0: a member the text leaves out is reset to zero, not kept. "Y"
    // matched y.
    EXPECT_EQ(scroll, (TScrollPos{0, 120}));

    // Only searchMax is set: the rest reads as zero, not as the program's defaults.
    TSorvanelConfig config = DefaultSorvanelConfig();
    ASSERT_TRUE(RecordFromJsonText(R"({"searchMax":250})", config));
    TSorvanelConfig expected;
    expected.searchMax = 250;
    EXPECT_EQ(config, expected);

    TEvernoteAccountList list;
    // Upper-case and mixed-case keys match. An unknown nested member and an extra top-level array
    // are skipped without failing.
    ASSERT_TRUE(RecordFromJsonText(
        R"({"ACCOUNTS":[{"UserId":9,"SHARD":"s9","unknown":{"deep":[1,2]}}],"extra":[true]})", list));
    ASSERT_EQ(list.accounts.size(), 1);
    EXPECT_EQ(list.accounts[0].userid, 9);
    EXPECT_EQ(list.accounts[0].shard, "s9");
    EXPECT_TRUE(list.accounts[0].token.isEmpty());
    EXPECT_FALSE(list.accounts[0].created.isValid());

    // null is "no value".
    TSimpleUserStoreUser user;
    ASSERT_TRUE(RecordFromJsonText(R"({"id":null,"username":"u"})", user));
    // id reads as 0 from null, while the rest of the record is still read.
    EXPECT_EQ(user.id, 0);
    EXPECT_EQ(user.username, "u");
}

TEST(JsonRecords, UnreadableTextsFailAndLeaveTheRecordAsItWas)
{
    const char *bad[] = {
        "",                                 // no text
        "{\"x\":1,",                        // syntax error
        "[{\"x\":1}]",                      // an array where the object belongs
        "{\"x\":\"1\"}",                    // a string for a number
        "{\"x\":1.5}",                      // not an integer
        "{\"x\":4294967296}",               // beyond 32 bits
    };
    // Every bad text must fail, give a non-empty error and leave the {7,8} that was there before.
    for (const char *text : bad) {
        TScrollPos scroll{7, 8};
        QString error;
        EXPECT_FALSE(RecordFromJsonText(QString::fromUtf8(text), scroll, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
        EXPECT_EQ(scroll, (TScrollPos{7, 8})) << text;
    }

    TSorvanelPreference preference;
    // 256 is rejected for sortOrder, even though it is a valid integer.
    EXPECT_FALSE(RecordFromJsonText(R"({"sortOrder":256})", preference));
    // A number is not taken as a boolean.
    EXPECT_FALSE(RecordFromJsonText(R"({"sortAsc":1})", preference));
    TEvernoteAccount account;
    EXPECT_FALSE(RecordFromJsonText(R"({"expiry":"3 June 2025"})", account));
    // The date form is checked: month 13 fails, as does free text.
    EXPECT_FALSE(RecordFromJsonText(R"({"expiry":"2025-13-03T10:20:30.000Z"})", account));
    TEvernoteAccountList list;
    QString error;
    EXPECT_FALSE(RecordFromJsonText(R"({"accounts":[{"userid":1},{"userid":"x"}]})", list, &error));
    // The error gives the path to the failing member: the array, the index of the element and the
    // member name.
    EXPECT_TRUE(error.contains("accounts") && error.contains("[1]") && error.contains("userid"))
        << error.toStdString();
}

TEST(JsonRecords, DateTimesCarryTheLocalOffsetOfTheirMoment)
{
    TEvernoteAccount account;
    struct Case {
        const char *tz;
        const char *written;
    } cases[] = {
        {"XST-9", "2025-06-03T10:20:30.000+09:00"},
        {"UTC0", "2025-06-03T10:20:30.000Z"},
        {"XWT5:30", "2025-06-03T10:20:30.000-05:30"},
        // Central European summer time: June is +02:00 although the zone's standard is +01:00.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2025-06-03T10:20:30.000+02:00"},
    };
    // The same local 10:20:30 is written with the offset of each zone. UTC is written as Z, and
    // "XWT5:30" is five and a half hours west, so -05:30.
    for (const Case &c : cases) {
        const ScopedTimeZone tz(c.tz);
        account.expiry = Local(2025, 6, 3, 10, 20, 30);
        const QString text = RecordToJsonText(account);
        EXPECT_TRUE(text.contains(QString(R"("expiry":"%1")").arg(c.written))) << c.tz << " " << text.toStdString();
        TEvernoteAccount back;
        ASSERT_TRUE(RecordFromJsonText(text, back)) << c.tz;
        // Reading back and converting to local time gives 10:20:30 again in each zone, and the
        // whole value is equal as well.
        EXPECT_EQ(back.expiry.toLocalTime().time(), QTime(10, 20, 30)) << c.tz;
        EXPECT_EQ(back.expiry, account.expiry) << c.tz;
    }

    const ScopedTimeZone tz("XST-9");
    const struct {
        const char *json;
        QDateTime local;
    } reads[] = {
        {R"({"expiry":"2025-06-03T01:20:30.000"})", Local(2025, 6, 3, 10, 20, 30)},   // no offset: UTC
        {R"({"expiry":"2025-06-03T01:20:30.5Z"})", Local(2025, 6, 3, 10, 20, 30, 500)},
        {R"({"expiry":"2025-06-02T20:20:30-05:00"})", Local(2025, 6, 3, 10, 20, 30)},
        {R"({"expiry":1748913630000})", Local(2025, 6, 3, 10, 20, 30)},              // epoch milliseconds
    };
    for (const auto &r : reads) {
        TEvernoteAccount back;
        ASSERT_TRUE(RecordFromJsonText(r.json, back)) << r.json;
        EXPECT_EQ(back.expiry, r.local) << r.json;
        // Whatever offset the text carried, the value that is read is held in local time.
        EXPECT_EQ(back.expiry.timeSpec(), Qt::LocalTime) << r.json;
    }
}

TEST(JsonRecords, EmptyListsAndUnsetValuesWriteCompactZeroes)
{
    // No whitespace anywhere in what is written.
    EXPECT_EQ(RecordToJsonText(TEvernoteAccountList{}), R"({"accounts":[]})");
    TEvernoteAccountList list{{TEvernoteAccount{}}};
    // Reading an empty array empties a list that had one element, rather than keeping it.
    ASSERT_TRUE(RecordFromJsonText(R"({"accounts":[]})", list));
    EXPECT_TRUE(list.accounts.isEmpty());

    // Unset members are still written, in member order, as 0, "", false or [].
    EXPECT_EQ(RecordToJsonText(TEditTextNoteData{}),
              R"({"userId":0,"title":"","contentText":"","contentXml":"","notebookGuid":"","tags":"","files":[],)"
              R"("markdownIndex":0})");
    EXPECT_EQ(RecordToJsonText(TSorvanelPreference{}),
              R"({"listType":0,"showCount":false,"showSummary":false,"showThumbnail":false,"sortOrder":0,)"
              R"("sortAsc":false})");
}

TEST(JsonRecords, TextsWithEveryKindOfCharacterReadBackUnchanged)
{
    TFavoriteRecord record;
    // Covers a quote, a backslash, a slash, Latin and CJK letters, a character outside the BMP,
    // U+001F, DEL and U+2028 in one string.
    record.name = QString::fromUtf8("q\" b\\ /é日本😀 ") + QChar(0x1f) + QChar(0x7f) + QChar(0x2028);
    record.words = QStringLiteral("\b\f\n\r\t");
    const QString text = RecordToJsonText(record);
    // The five control characters that have short escapes are written with them.
    EXPECT_TRUE(text.contains(R"("words":"\b\f\n\r\t")")) << text.toStdString();
    EXPECT_TRUE(text.contains(R"(\u001f)")) << text.toStdString();
    TFavoriteRecord back;
    ASSERT_TRUE(RecordFromJsonText(text, back));
    EXPECT_EQ(back, record);

    TSimpleUserStoreUser user;
    // 2^53 + 1 cannot be held exactly by a double, so an exact round trip shows 64-bit integers
    // never pass through a double.
    user.userLastUpdated = Q_INT64_C(9007199254740993); // not exact as a double
    TSimpleUserStoreUser userBack;
    ASSERT_TRUE(RecordFromJsonText(RecordToJsonText(user), userBack));
    EXPECT_EQ(userBack.userLastUpdated, user.userLastUpdated);
}

TEST(JsonRecords, DefaultsOfTheSettingsFiles)
{
    // These defaults differ from the zeroes a read gives for members that are left out.
    const TSorvanelConfig c = DefaultSorvanelConfig();
    EXPECT_EQ(c.searchWordsWaitMSec, 500);
    EXPECT_EQ(c.searchMax, 100);
    EXPECT_EQ(c.searchLimit, 50);
    EXPECT_TRUE(c.useEvernoteResourceCache);
    EXPECT_EQ(c.EvernoteResourceCachePath, "%APPDATA%/Evernote/resource-cache");
    EXPECT_TRUE(c.openEvernoteWebLink);
    EXPECT_EQ(c.logLevel, 0);
    const TSorvanelPreference p = DefaultSorvanelPreference();
    EXPECT_EQ(p.sortOrder, 2);
    EXPECT_EQ(p.listType, 0);
    EXPECT_FALSE(p.sortAsc);
}

} // namespace
