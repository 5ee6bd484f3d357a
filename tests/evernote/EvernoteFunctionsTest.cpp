#include "evernote/EdamTime.h"
#include "evernote/GuidValue.h"
#include "evernote/HashHex.h"
#include "evernote/NoteLink.h"

#include <gtest/gtest.h>


namespace {

// Conversion drops the sub-second part toward zero, not toward minus infinity. 1999 ms gives
// 00:00:01, -1500 ms gives -1 s (23:59:59 the day before), -999 ms gives the epoch itself, and
// 1700000000123 keeps only its 1700000000 whole seconds.
TEST(EdamTimeTest, ToDateTimeTruncatesTowardZero)
{
    const struct {
        qint64 ms;
        QDateTime utc;
    } cases[] = {
        {0, QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0), Qt::UTC)},
        {1999, QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1), Qt::UTC)},
        {-1500, QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {-999, QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0), Qt::UTC)},
        {1700000000123, QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC)},
    };
    for (const auto &c : cases) {
        const QDateTime utc = EdamTimeToDateTime(c.ms, true);
        EXPECT_EQ(utc, c.utc) << c.ms;
        EXPECT_EQ(utc.timeSpec(), Qt::UTC);
        // With the flag false the result carries LocalTime but names the same instant, so only
        // milliseconds since the epoch are compared, not the fields.
        const QDateTime local = EdamTimeToDateTime(c.ms, false);
        EXPECT_EQ(local.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(local.toMSecsSinceEpoch(), c.utc.toMSecsSinceEpoch()) << c.ms;
    }
}

TEST(EdamTimeTest, FromDateTimeReadsFieldsAsAskedAndDropsFractions)
{
    const QDate d(2024, 3, 5);
    EXPECT_EQ(DateTimeToEdamTime(QDateTime(d, QTime(1, 2, 3, 999), Qt::UTC), true),
              QDateTime(d, QTime(1, 2, 3), Qt::UTC).toMSecsSinceEpoch());
    // The flag decides how the fields are read, not the value's own time spec.
    EXPECT_EQ(DateTimeToEdamTime(QDateTime(d, QTime(1, 2, 3), Qt::LocalTime), true),
              QDateTime(d, QTime(1, 2, 3), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(DateTimeToEdamTime(QDateTime(d, QTime(1, 2, 3, 500), Qt::LocalTime), false),
              QDateTime(d, QTime(1, 2, 3), Qt::LocalTime).toMSecsSinceEpoch());
    // Before the epoch the fraction goes toward zero: -1.5 s is -1 s.
    EXPECT_EQ(DateTimeToEdamTime(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 58, 500), Qt::UTC), true), -1000);
    // A null QDateTime converts to 0 rather than failing.
    EXPECT_EQ(DateTimeToEdamTime(QDateTime(), true), 0);
}

TEST(EdamTimeTest, RoundTripOfWholeSeconds)
{
    // Whole-second values survive both directions in either time spec, including one day
    // (-86400000 ms) before the epoch.
    for (qint64 ms : {qint64(-86400000), qint64(0), qint64(1700000000000)}) {
        EXPECT_EQ(DateTimeToEdamTime(EdamTimeToDateTime(ms, true), true), ms);
        EXPECT_EQ(DateTimeToEdamTime(EdamTimeToDateTime(ms, false), false), ms);
    }
}

TEST(NoteLinkTest, ParseNoteLinkCases)
{
    struct Case {
        QString link;
        bool ok;
        qint32 userId;
        QString shard, note, notebook;
        bool app;
    };
    // A link may sit inside other text. Web links carry no notebook, so a successful web parse
    // sets the notebook to empty and app to false. Plain http, another host, and a host whose
    // literal dot is replaced are rejected. 2147483647 is the largest qint32, so one more does not
    // fit.
    const Case cases[] = {
        {"evernote:///view/123/s45/aaaa-bb/cccc-dd/", true, 123, "s45", "aaaa-bb", "cccc-dd", true},
        {"see <a href=\"evernote:///view/123/s45/aaaa-bb/cccc-dd/\">", true, 123, "s45", "aaaa-bb", "cccc-dd", true},
        // An upper-case letter ends the notebook GUID...
        {"evernote:///view/123/s45/aaaa-bb/ccXc-dd/", true, 123, "s45", "aaaa-bb", "cc", true},
        // ...but breaks the note GUID, so the application link does not match.
        {"evernote:///view/123/s45/aaaA-bb/cccc-dd/", false, 0, "", "", "", false},
        {"https://www.evernote.com/shard/s45/nl/123/aaaa-bb?title=x", true, 123, "s45", "aaaa-bb", "", false},
        {"https://www.evernote.com/shard/s45/sh/123/aaaa-bb", true, 123, "s45", "aaaa-bb", "", false},
        {"https://wwwXevernote.com/shard/s45/nl/123/aaaa-bb", false, 0, "", "", "", false},
        {"https://www.example.com/shard/s45/nl/123/aaaa-bb", false, 0, "", "", "", false},
        {"http://www.evernote.com/shard/s45/nl/123/aaaa-bb", false, 0, "", "", "", false},
        {"evernote:///view/2147483647/s1/a/b", true, 2147483647, "s1", "a", "b", true},
        // A user id beyond 32 bits is no match.
        {"evernote:///view/2147483648/s1/a/b", false, 0, "", "", "", false},
        {"https://www.evernote.com/shard/s45/nl/99999999999/aaaa-bb", false, 0, "", "", "", false},
        {"", false, 0, "", "", "", false},
    };
    for (const Case &c : cases) {
        qint32 userId = 0;
        // The notebook starts as a marker so a failed parse can be shown to leave the outputs
        // untouched.
        QString shard, note, notebook = QStringLiteral("untouched");
        bool app = false;
        const bool ok = ParseNoteLink(c.link, userId, shard, note, notebook, app);
        EXPECT_EQ(ok, c.ok) << c.link.toStdString();
        if (!ok) {
            EXPECT_EQ(userId, 0);
            EXPECT_EQ(notebook, "untouched");
            continue;
        }
        EXPECT_EQ(userId, c.userId) << c.link.toStdString();
        EXPECT_EQ(shard, c.shard);
        EXPECT_EQ(note, c.note);
        EXPECT_EQ(notebook, c.notebook);
        EXPECT_EQ(app, c.app);
    }
}

// Share links accept a trailing slash and surrounding text. They need the exact host and the
// singular note path, and an upper-case note GUID is rejected.
TEST(NoteLinkTest, ParseShareLinkCases)
{
    const struct {
        QString link;
        bool ok;
        QString note;
    } cases[] = {
        {"https://share.evernote.com/note/0a1b-2c3d", true, "0a1b-2c3d"},
        {"text https://share.evernote.com/note/abc/ more", true, "abc"},
        {"https://shareXevernote.com/note/abc", false, ""},
        {"https://share.evernote.com/notes/abc", false, ""},
        {"https://share.evernote.com/note/XYZ", false, ""},
    };
    for (const auto &c : cases) {
        QString note;
        EXPECT_EQ(ParseShareLink(c.link, note), c.ok) << c.link.toStdString();
        EXPECT_EQ(note, c.note);
    }
}

TEST(NoteLinkTest, HostsCanBeRedirected)
{
    // The hosts are process-wide: the first is the service host for web links, the second the
    // share host.
    SetEvernoteServiceHosts("127.0.0.1:8080", "127.0.0.1:8081");
    qint32 userId = 0;
    QString shard, note, notebook, share;
    bool app = true;
    EXPECT_TRUE(ParseNoteLink("https://127.0.0.1:8080/shard/s1/nl/5/ab", userId, shard, note, notebook, app));
    // Another character in place of a dot no longer matches, so the dots of the host are taken
    // literally.
    EXPECT_FALSE(ParseNoteLink("https://127a0.0.1:8080/shard/s1/nl/5/ab", userId, shard, note, notebook, app));
    EXPECT_TRUE(ParseShareLink("https://127.0.0.1:8081/note/ab", share));
    // Restores the defaults so link tests run after this one still match the real hosts.
    SetEvernoteServiceHosts("www.evernote.com", "share.evernote.com");
    EXPECT_EQ(EvernoteServiceHost(), "www.evernote.com");
}

TEST(HashHexTest, HexToHashBytes)
{
    const QByteArray md5 = QByteArray::fromHex("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(HexToHashBytes("0123456789abcdef0123456789abcdef"), md5);
    // Upper- and lower-case hex give the same bytes, and in every case here the result is 16 bytes
    // long.
    EXPECT_EQ(HexToHashBytes("0123456789ABCDEF0123456789ABCDEF"), md5);
    // Stops at the first bad pair; the rest stays 0.
    QByteArray partial(16, '\0');
    partial[0] = '\x01';
    partial[1] = '\x23';
    // At the pair "g5" conversion stops, so only 01 and 23 are written. The shorter "0123" reaches
    // the same bytes, and "012" leaves its odd final digit unused.
    EXPECT_EQ(HexToHashBytes("0123g567"), partial);
    EXPECT_EQ(HexToHashBytes("0123"), partial);
    EXPECT_EQ(HexToHashBytes("012"), QByteArray(1, '\x01') + QByteArray(15, '\0'));
    EXPECT_EQ(HexToHashBytes(""), QByteArray(16, '\0'));
    // The reverse conversion writes lower-case hex.
    EXPECT_EQ(HashBytesToHex(md5), "0123456789abcdef0123456789abcdef");
}

TEST(GuidValueTest, StackRuleAndClone)
{
    auto record = std::make_shared<QString>("service record");
    TGuidValue notebook(nullptr, "Notebook", "g1", "Inbox", record);
    // A stack set by hand on a notebook is not copied by Clone, while the guid, value and shared
    // data are. DataAs returns the stored pointer only for the type it holds, and null for another
    // type.
    notebook.SetStack("Work");
    const auto clone = notebook.Clone();
    EXPECT_EQ(clone->Stack(), "");
    EXPECT_EQ(clone->Guid(), "g1");
    EXPECT_EQ(clone->Value(), "Inbox");
    EXPECT_EQ(clone->DataAs<QString>(), record);
    EXPECT_EQ(clone->DataAs<int>(), nullptr);

    // For the kind "Stack", in exactly that case, Stack() returns the value itself and a clone
    // keeps it. "stack" in lower case gives no stack.
    TGuidValue stack(nullptr, "Stack", "", "Work");
    EXPECT_EQ(stack.Stack(), "Work");
    EXPECT_EQ(stack.Clone()->Stack(), "Work");
    EXPECT_EQ(TGuidValue(nullptr, "stack", "", "Work").Stack(), "");
}

TEST(GuidValueTest, SortByStackThenValue)
{
    TGuidValueList list;
    auto add = [&list](const char *value, const char *stack) {
        list.push_back(std::make_unique<TGuidValue>(nullptr, "Notebook", value, value));
        list.back()->SetStack(stack);
    };
    add("Zeta", "");
    add("B", "A");
    add("Alpha", "");
    add("Beta", "");
    // The sort key is stack/value when a stack is set, else the value alone. "A/B" comes before
    // "Alpha" because '/' sorts below 'l'.
    SortGuidValuList(list);
    QStringList keys;
    for (const auto &item : list)
        keys << GuidValueSortKey(*item);
    EXPECT_EQ(keys, QStringList({"A/B", "Alpha", "Beta", "Zeta"}));
}

} // namespace
