// The timestamp dialog's candidate engine: patterns, candidates and the lists' rows.
#include "app/notes/SetTimeCandidates.h"
#include "widgets/WindowHelpers.h"
#include "support/ScopedTimeZone.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

using namespace std::chrono_literals;

namespace {

using testsupport::ScopedTimeZone;

// Compiles each UTF-8 text into a regular expression and keeps the given order, so the tests
// control which pattern is tried first.
std::vector<QRegularExpression> Patterns(std::initializer_list<const char *> ALines)
{
    std::vector<QRegularExpression> list;
    for (const char *line : ALines)
        list.emplace_back(QString::fromUtf8(line));
    return list;
}

// Year, month and day as 4+2+2 digits, with each pair optionally joined by '-', '_' or '.'. The
// look-behind and look-ahead stop it matching inside a longer digit run: "IMG_20210415_1030"
// yields 2021-04-15, but "120210415" yields nothing.
const auto kDates = Patterns({R"((?<!\d)(\d{4})[-_.]?(\d\d)[-_.]?(\d\d)(?!\d))"});
// Hour of one or two digits, minutes, and optional seconds as a third group that may take no part,
// so "9:05" matches with only two groups.
const auto kTimes = Patterns({R"((?<!\d)(\d{1,2}):(\d\d)(?::(\d\d))?(?!\d))"});

// Milliseconds since the epoch for an ISO text. The trailing Z makes it a UTC instant whatever
// zone a test has set.
qint64 Ms(const char *AIsoUtc)
{
    return QDateTime::fromString(QLatin1String(AIsoUtc), Qt::ISODate).toMSecsSinceEpoch();
}

// The Text column of the rows in their order, so a whole list's content and order are checked in
// one comparison.
QStringList Texts(const std::vector<TCandidateRow> &ARows)
{
    QStringList texts;
    for (const auto &row : ARows)
        texts << row.Text;
    return texts;
}

// The Place column in row order, checked beside Texts to show which source produced each row.
QStringList Places(const std::vector<TCandidateRow> &ARows)
{
    QStringList places;
    for (const auto &row : ARows)
        places << row.Place;
    return places;
}

// A fixed today keeps BuildCandidateRows independent of the real clock. It is a Sunday, shown as
// "(Sun)", and its year decides which dates lose their year in the row texts below.
const QDate kToday(2026, 12, 13);

} // namespace

TEST(SetTimeCandidatesTest, ResourceTimestampAroundMidnightUtcSeenFromTokyo)
{
    // In Tokyo (UTC+9) the instant 01:30Z is 10:30 on 15 April. The PDT candidate, a fixed UTC-7,
    // is 18:30 on the 14th.
    ScopedTimeZone zone("Asia/Tokyo");
    const auto candidates =
        CollectDateTimeCandidates({{"scan.png", Ms("2021-04-15T01:30:00Z"), {}}}, kDates, kTimes, TimeZoneBiasTime());
    // One resource timestamp gives a date and a time candidate for each of three views: local, UTC
    // and PDT, in that order.
    ASSERT_EQ(candidates.size(), 6u);
    EXPECT_EQ(candidates[0].Place(), "Timestamp");
    EXPECT_EQ(candidates[0].Date(), QDate(2021, 4, 15));
    EXPECT_EQ(candidates[1].Time(), QTime(10, 30));
    EXPECT_EQ(candidates[2].Place(), "Timestamp(UTC)");
    EXPECT_EQ(candidates[3].Time(), QTime(1, 30));
    EXPECT_EQ(candidates[4].Place(), "Timestamp(PDT)");
    EXPECT_EQ(candidates[4].Date(), QDate(2021, 4, 14));
    EXPECT_EQ(candidates[5].Time(), QTime(18, 30));
    EXPECT_EQ(candidates[5].SubData(), "scan.png");

    // Rows merge equal texts: local and UTC both give 2021/04/15, so two date rows remain. Times
    // come latest first.
    const auto rows = BuildCandidateRows(candidates, false, kToday, QLocale::c());
    EXPECT_EQ(Texts(rows.Dates), QStringList({"2021/04/15 (Thu)", "2021/04/14 (Wed)"}));
    EXPECT_EQ(Texts(rows.Times), QStringList({"18:30:00", "10:30:00", "01:30:00"}));
    EXPECT_EQ(Places(rows.Times), QStringList({"Timestamp(PDT)", "Timestamp", "Timestamp(UTC)"}));
    // Resources yield the same, seen from five hours behind UTC.
    ScopedTimeZone west("Etc/GMT+5");
    // Etc/GMT+5 is UTC-5 under the POSIX sign rule, so the local view becomes 20:30 on the 14th.
    // The dates still merge to the same two rows, and only the local time row changes.
    const auto westRows = BuildCandidateRows(
        CollectDateTimeCandidates({{"scan.png", Ms("2021-04-15T01:30:00Z"), {}}}, kDates, kTimes, TimeZoneBiasTime()),
        false, kToday, QLocale::c());
    EXPECT_EQ(Texts(westRows.Dates), QStringList({"2021/04/15 (Thu)", "2021/04/14 (Wed)"}));
    EXPECT_EQ(Texts(westRows.Times), QStringList({"20:30:00", "18:30:00", "01:30:00"}));
}

TEST(SetTimeCandidatesTest, FileNameTimeReadAsUtcWrapsAroundMidnight)
{
    struct TCase {
        const char *Zone;
        const char *Name;
        QTime Local;
        QTime Utc;
    };
    // The UTC candidate reads the name's time as UTC and shows it in local time. So 20:00 UTC is
    // 05:00 the next day in Tokyo, and 02:00 UTC is 21:00 the previous day at UTC-5.
    for (const TCase &c : {TCase{"Asia/Tokyo", "IMG 10:00.jpg", QTime(10, 0), QTime(19, 0)},
                           TCase{"Asia/Tokyo", "IMG 20:00.jpg", QTime(20, 0), QTime(5, 0)},
                           TCase{"Etc/GMT+5", "IMG 10:00.jpg", QTime(10, 0), QTime(5, 0)},
                           TCase{"Etc/GMT+5", "IMG 02:00.jpg", QTime(2, 0), QTime(21, 0)}}) {
        ScopedTimeZone zone(c.Zone);
        // A zero resource timestamp adds no timestamp candidates, so only the two file-name times
        // remain.
        const auto candidates = CollectDateTimeCandidates({{c.Name, 0, {}}}, kDates, kTimes, TimeZoneBiasTime());
        ASSERT_EQ(candidates.size(), 2u) << c.Zone << " " << c.Name;
        EXPECT_EQ(candidates[0].Place(), "Filename");
        EXPECT_EQ(candidates[0].Time(), c.Local);
        EXPECT_EQ(candidates[1].Place(), "Filename(UTC)");
        EXPECT_EQ(candidates[1].Time(), c.Utc) << c.Zone << " " << c.Name;
        EXPECT_TRUE(candidates[1].IsTime());
    }
}

TEST(SetTimeCandidatesTest, DateTextsMustFormRealDatesInRange)
{
    struct TCase {
        const char *Y, *M, *D;
        bool Ok;
    };
    // Years must have four digits and lie in 1900..2100, and the day must exist in that month. 29
    // February passes only in the leap year 2024; empty, non-numeric and zero parts fail.
    for (const TCase &c : {TCase{"1900", "1", "1", true}, TCase{"2100", "12", "31", true},
                           TCase{"2024", "02", "29", true}, TCase{"2023", "02", "29", false},
                           TCase{"1899", "12", "31", false}, TCase{"2101", "01", "01", false},
                           TCase{"2021", "13", "01", false}, TCase{"2021", "04", "31", false},
                           TCase{"21", "04", "15", false}, TCase{"2021", "", "15", false},
                           TCase{"2021", "x", "15", false}, TCase{"2021", "04", "0", false}}) {
        QDate date;
        EXPECT_EQ(TryEncodeDateText(c.Y, c.M, c.D, date), c.Ok) << c.Y << "-" << c.M << "-" << c.D;
        if (c.Ok) {
            // On success the output is the date the texts give as plain integers, so leading zeros
            // such as "02" make no difference.
            EXPECT_EQ(date, QDate(QString(c.Y).toInt(), QString(c.M).toInt(), QString(c.D).toInt()));
        }
    }
    QTime time;
    // Hours run 0..23, and minutes and seconds run 0..59; each value just outside is rejected
    // below.
    EXPECT_TRUE(TryEncodeTimeText("23", "59", "59", time));
    EXPECT_EQ(time, QTime(23, 59, 59));
    EXPECT_FALSE(TryEncodeTimeText("24", "00", "00", time));
    EXPECT_FALSE(TryEncodeTimeText("10", "60", "0", time));
    EXPECT_FALSE(TryEncodeTimeText("10", "00", "60", time));
    // Only the milliseconds are dropped: 999 does not round the seconds up.
    EXPECT_EQ(TimeWithoutMSec(QTime(9, 5, 7, 999)), QTime(9, 5, 7));
}

TEST(SetTimeCandidatesTest, GroupsTakingPartDecideWhatAMatchYields)
{
    ScopedTimeZone zone("UTC");
    // The second date pattern can match with all three groups empty at any position. Its captures
    // never form a date, as the single expected date shows.
    const auto dates = Patterns({R"((\d{4})-(\d\d)(?:-(\d\d))?)", R"((\d*)(\d*)(\d*))"});
    const auto times = Patterns({R"((\d{1,2}):(\d\d)(?::(\d\d))?)", R"((\d)h)"});
    // In the UTC zone each file-name time and its UTC counterpart are equal. So only the
    // "Filename" place is collected below, which avoids counting each time twice.
    const auto candidates = CollectDateTimeCandidates(
        {{"2021-04 2021-05-06 1899-01-02 21-04-05 at 9:05 and 10:11:12 7h", 0, {}}}, dates, times, 0s);
    std::vector<QDate> foundDates;
    std::vector<QTime> foundTimes;
    for (const auto &c : candidates) {
        if (c.IsDate()) {
            EXPECT_EQ(c.Place(), "Name");
            foundDates.push_back(c.Date());
        } else if (c.Place() == "Filename") {
            foundTimes.push_back(c.Time());
        }
    }
    // Two groups of three: no date; an optional third group that took no part: no date.
    EXPECT_EQ(foundDates, std::vector<QDate>({QDate(2021, 5, 6)}));
    // Two groups: seconds 0; one group: nothing.
    EXPECT_EQ(foundTimes, std::vector<QTime>({QTime(9, 5, 0), QTime(10, 11, 12)}));
}

TEST(SetTimeCandidatesTest, RecognitionTextYieldsDatesAndOneTimeEach)
{
    ScopedTimeZone zone("UTC");
    // Recognition text is markup whose t elements each hold one recognized word. Here one holds a
    // date and the other a time.
    const QString recognition = QStringLiteral("<recoIndex><item><t w=\"10\">2020.01.02</t><t>13:14</t></item></recoIndex>");
    // The second resource has no name and no timestamp, so only its recognition text contributes.
    const auto candidates = CollectDateTimeCandidates({{"first 2019-03-04.png", 0, {}}, {"", 0, recognition}},
                                                      Patterns({R"((\d{4})[-.](\d\d)[-.](\d\d))"}), kTimes, 3600s);
    // Three candidates: the recognition date, the recognition time with no UTC counterpart despite
    // the one-hour bias, and the name's date. The name gives no time because kTimes finds none in
    // it.
    ASSERT_EQ(candidates.size(), 3u);
    // Resources from the last to the first.
    EXPECT_EQ(candidates[0].Place(), "Recognition");
    EXPECT_EQ(candidates[0].Date(), QDate(2020, 1, 2));
    EXPECT_EQ(candidates[1].Place(), "Recognition");
    EXPECT_EQ(candidates[1].Time(), QTime(13, 14));
    EXPECT_EQ(candidates[2].Place(), "Name");
    EXPECT_EQ(candidates[2].SubData(), "first 2019-03-04.png");
}

TEST(SetTimeCandidatesTest, PastDateOnlyHidesLaterThanTodayAndMarksToday)
{
    ScopedTimeZone zone("UTC");
    // The name holds today twice, plus tomorrow and yesterday, and the second resource's timestamp
    // falls on today in UTC. No time patterns are given, so times come only from that timestamp.
    const auto candidates = CollectDateTimeCandidates(
        {{"a 2026-12-13 b 2026-12-14 c 2026-12-12 d 2026-12-13", 0, {}},
         {"today.png", Ms("2026-12-13T08:00:00Z"), {}}},
        kDates, {}, 0s);

    // Dates in kToday's year drop the year, today gets the "* " mark, and duplicate dates collapse
    // into one row.
    const auto past = BuildCandidateRows(candidates, true, kToday, QLocale::c());
    // Today's timestamp (after midnight) and tomorrow are hidden; the pattern's today
    // stays, marked, once.
    EXPECT_EQ(Texts(past.Dates), QStringList({"* 12/13 (Sun)", "12/12 (Sat)"}));
    // The PDT view is a fixed UTC-7 even in December, so 08:00Z gives 01:00, while the local and
    // UTC views both give 08:00. Without past-only, tomorrow returns at the top, because dates run
    // latest first.
    const auto all = BuildCandidateRows(candidates, false, kToday, QLocale::c());
    EXPECT_EQ(Texts(all.Dates), QStringList({"12/14 (Mon)", "* 12/13 (Sun)", "12/12 (Sat)"}));
    // The timestamp's local and UTC times are one text here; the latest time comes first.
    EXPECT_EQ(Texts(all.Times), QStringList({"08:00:00", "01:00:00"}));
}

TEST(SetTimeCandidatesTest, PatternFilesWithMarkAndAnyLineEnds)
{
    QTemporaryDir dir;
    const QString pref = dir.filePath("pref.txt"), def = dir.filePath("default.txt");
    QFile file(def);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBF(a)\r\n\r\n  \r(b) \n([bad\r\n(c)");
    file.close();
    QStringList skipped;
    // The callback is called once for each line that fails to compile. Blank and whitespace-only
    // lines are skipped silently but still count toward line numbers.
    const auto patterns = LoadPatternFile(pref, def, [&](const QString &AReason) { skipped << AReason; });
    ASSERT_EQ(patterns.size(), 3u);
    EXPECT_EQ(patterns[0].pattern(), "(a)");
    EXPECT_EQ(patterns[1].pattern(), "(b) "); // used untrimmed
    EXPECT_EQ(patterns[2].pattern(), "(c)");
    ASSERT_EQ(skipped.size(), 1);
    // The reason names the file by its file name, not its full temporary path, followed by the
    // line number.
    EXPECT_TRUE(skipped[0].startsWith("default.txt line 5")) << skipped[0].toStdString();

    // The preference folder's file wins once it exists; no file at all: no patterns.
    QFile prefFile(pref);
    ASSERT_TRUE(prefFile.open(QIODevice::WriteOnly));
    prefFile.write("(p)");
    prefFile.close();
    // Only "(p)" is loaded; the default file's three patterns are not added to it.
    ASSERT_EQ(LoadPatternFile(pref, def).size(), 1u);
    // Two missing files give an empty list rather than an error.
    EXPECT_TRUE(LoadPatternFile(dir.filePath("none"), dir.filePath("none2")).empty());
}
