/*
 * Unit tests for the helpers that turn a note's ENML into a local HTML page and keep its resource
 * files in a cache. The pure helpers (en-media scanning, body extraction, sanitising, placeholder
 * filling, JSON escaping, relative paths, hash checks) are fed literal inputs and compared with
 * exact expected text. The file tests run in a fresh folder from TempDirTest: they write with
 * WriteFile and PathOf and read back with ReadFile. The page-lock test uses a second thread to
 * check that a held lock blocks only the same path.
 */
#include "evernote/NoteHtml.h"
#include "evernote/NotePageLock.h"
#include "evernote/ResourceFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <thread>

namespace {

using testsupport::TempDirTest;

// Two different strings of 32 hex digits that IsHashText accepts; kHashB is kHashA reversed.
const QString kHashA = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kHashB = QStringLiteral("fedcba9876543210fedcba9876543210");

TEST(EnMediaScan, EachHashOnceInContentOrderAndOnlyWithHashAndType)
{
    // The third element repeats kHashA, so it adds nothing. The fourth has no type and the fifth
    // has a hash that is not hex, so both are skipped. Attribute order does not matter, since the
    // second element puts hash first.
    const QString content =
        QStringLiteral("<en-note><en-media type=\"image/png\" hash=\"%1\"/>"
                       "<en-media hash=\"%2\" type=\"application/pdf\"></en-media>"
                       "<en-media type=\"image/png\" hash=\"%1\" />"
                       "<en-media hash=\"%1\"/>"                              // no type
                       "<en-media type=\"image/gif\" hash=\"../../etc/passwd\"/>" // not a hash
                       "</en-note>")
            .arg(kHashA, kHashB);
    // Each hash keeps the type from its first occurrence, and the list follows content order.
    const QList<TEnMediaRef> expected{{kHashA, QStringLiteral("image/png")}, {kHashB, QStringLiteral("application/pdf")}};
    EXPECT_EQ(ScanEnMedia(content), expected);
}

TEST(EnmlBody, Extract)
{
    // The XML prologue and the en-note attributes are skipped. An en-note with no end gives an
    // empty body, content without en-note is returned whole, and a self-closed en-note is empty.
    struct Case {
        const char *content;
        const char *body;
    } cases[] = {
        {"<?xml version=\"1.0\"?><en-note style=\"x\"><p>hi</p></en-note>", "<p>hi</p>"},
        {"<en-note><p>open", ""},        // no end: empty body
        {"<p>no note element</p>", "<p>no note element</p>"}, // whole content
        {"<en-note/>", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtractEnmlBody(QString::fromUtf8(c.content)).toString(), QString::fromUtf8(c.body)) << c.content;
}

TEST(EnmlSanitise, ValidEnmlPassesUnchanged)
{
    // Valid ENML must come back byte for byte: entities, both br spellings, a raw '>' inside a
    // single-quoted attribute, an unquoted colspan, en-crypt, evernote: links and a bare '>' in
    // text.
    const QString body = QStringLiteral(
        "<div style=\"color:red\">a&nbsp;b &amp; c<br/><br /></div>"
        "<en-media type=\"image/png\" hash=\"%1\"/><en-todo checked=\"true\"/>"
        "<a href=\"https://example.com/?a=1&amp;b=2\" title='x > y'>link</a>"
        "<table><tr><td colspan=2>1</td></tr></table><en-crypt hint=\"h\">QUJD</en-crypt>"
        "<a href=\"evernote:///view/1/s1/g/g/\">n</a> 1 &lt; 2 > 0")
                             .arg(kHashA);
    EXPECT_EQ(SanitizeEnmlBody(body), body);
}

TEST(EnmlSanitise, HostileMarkupIsRemoved)
{
    // Script, iframe, object, embed, svg, base and meta are dropped together with their content,
    // and a script that never closes drops everything after it. Handlers named on* go whatever
    // their case. An href with a javascript: or vbscript: scheme is removed even behind a leading
    // space, mixed case or character references, and an unknown reference inside the scheme counts
    // as hostile. Comments vanish whole, CDATA becomes escaped text, and a '<' that never forms a
    // proper tag is escaped while its '>' stays.
    struct Case {
        const char *body;
        const char *clean;
    } cases[] = {
        {"a<script>alert(1)</script>b", "ab"},
        {"a<SCRIPT type=\"text/javascript\">x</ScRiPt >b", "ab"},
        {"a<script>never closed <p>b</p>", "a"},
        {"<img src=\"x.png\" onerror=\"alert(1)\"/>", "<img src=\"x.png\"/>"},
        {"<div ONLOAD='x()' class=\"c\">t</div>", "<div class=\"c\">t</div>"},
        {"<a href=\"javascript:alert(1)\">l</a>", "<a>l</a>"},
        {"<a href=\" JaVaScRiPt:alert(1)\">l</a>", "<a>l</a>"},
        {"<a href=\"&#106;avascript:alert(1)\">l</a>", "<a>l</a>"},
        {"<a href=\"java&Tab;script&colon;alert(1)\">l</a>", "<a>l</a>"},
        {"<a href=\"java&unknown;script:alert(1)\">l</a>", "<a>l</a>"},
        {"<a href=vbscript:msgbox>l</a>", "<a>l</a>"},
        {"x<iframe src=\"https://evil\"></iframe>y<object data=\"a\"><param name=\"p\"/></object>z<embed src=\"b\"/>",
         "xyz"},
        {"<object><object></object><b>kept</b></object>", "<b>kept</b>"},
        {"a<!-- <script>x</script> -->b", "ab"},
        {"a<!-- --!><img src=x onerror=alert(1)> -->b", "ab"},
        {"<![CDATA[<img src=x onerror=alert(1)>]]>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"<img/src=x/onerror=alert(1)>", "&lt;img/src=x/onerror=alert(1)>"},
        // The title ends where a browser ends it, so the image is seen, and cleaned.
        {"<title><a title=\"</title><img src=x onerror=alert(1)>\">", "<img src=x>\">"},
        {"<svg><script>alert(1)</script></svg>ok", "ok"},
        {"<base href=\"https://evil/\"/><meta http-equiv=\"refresh\" content=\"0;url=x\"/>ok", "ok"},
        {"</script>ok</iframe>", "ok"},
        // Openings that never close stay text, however many there are.
        {"<a <a <a x", "&lt;a &lt;a &lt;a x"},
        {"<en-note x<en-note x", "&lt;en-note x&lt;en-note x"},
        {"<a title=\"<b>\" href=x/>t", "<a title=\"<b>\" href=x/>t"},
        {"<a href=x/ onclick=y>t", "<a href=x/>t"},
        {"<br onclick=x />", "<br/>"},
        {"<p title='it\"s'>q</p>", "<p title='it\"s'>q</p>"},
    };
    // Stray closing tags of dropped elements go alone and the text between them stays. An unquoted
    // value ending in '/' keeps that slash.
    for (const auto &c : cases)
        EXPECT_EQ(SanitizeEnmlBody(QString::fromUtf8(c.body)), QString::fromUtf8(c.clean)) << c.body;
}

TEST(NotePage, PlaceholdersAreFilledOnceAndNeverReachThePage)
{
    // Placeholder names inside the body must come out literally, so the inserted body is never
    // scanned again. The built-in template leaves the title empty and puts the script text in the
    // head.
    const QString page = RenderNoteHtml(BuiltInNoteTemplate(), QStringLiteral("<p>%BODY% %SCRIPT% %CRYPTOJS%</p>"));
    EXPECT_EQ(page, QStringLiteral("<html><head><title></title>") + NoteScriptText() +
                        QStringLiteral("</head><body><p>%BODY% %SCRIPT% %CRYPTOJS%</p></body></html>"));

    // Every %BODY% is filled, not just the first, and the %CRYPTOJS%%SCRIPT% pair yields the
    // script text once.
    const QString twice = RenderNoteHtml(QStringLiteral("%BODY%|%BODY%|%CRYPTOJS%%SCRIPT%"), QStringLiteral("b"));
    EXPECT_EQ(twice, QStringLiteral("b|b|") + NoteScriptText());
    EXPECT_TRUE(NoteScriptText().contains(QStringLiteral("src=\"../../../sorvanel.js\"")));
}

TEST(NotePage, NoteJsEscapesBackslashesThenQuotes)
{
    // Backslashes are doubled first and quotes escaped second: the two backslashes in a\\b become
    // four, and it's becomes it\'s. In the other order, the backslash added before the quote would
    // be doubled again.
    EXPECT_EQ(NoteJsText(QStringLiteral("{\"noteTitle\":\"a\\\\b it's\"}")),
              QStringLiteral("const note = JSON.parse('{\"noteTitle\":\"a\\\\\\\\b it\\'s\"}');"));
}

TEST(NotePage, ResourceFolderRelativeToContentFolder)
{
    // The path climbs from the content folder to the shared /data root and goes down again, always
    // ending in '/'. g1 sits three levels below /data, so it takes three '../'. A trailing slash
    // on the source is ignored, so /a/b/ to /c takes two.
    EXPECT_EQ(RelativeFolderPath(QStringLiteral("/data/content-cache/User7/g1"),
                                 QStringLiteral("/data/resource-cache/User7/g1")),
              QStringLiteral("../../../resource-cache/User7/g1/"));
    EXPECT_EQ(RelativeFolderPath(QStringLiteral("/a/b/"), QStringLiteral("/c")), QStringLiteral("../../c/"));
}

TEST(NotePage, HashText)
{
    // Exactly 32 hex digits in either case are accepted. The bad inputs are empty, 31 characters,
    // a non-hex 'g', 33 characters and a path prefix.
    EXPECT_TRUE(IsHashText(kHashA));
    EXPECT_TRUE(IsHashText(kHashA.toUpper()));
    for (const char *bad : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdeg",
                            "0123456789abcdef0123456789abcdef0", "../0123456789abcdef0123456789abcd"})
        EXPECT_FALSE(IsHashText(QString::fromUtf8(bad))) << bad;
}

// Gives each test its own temporary folder.
class ResourceFilesTest : public TempDirTest {};

TEST_F(ResourceFilesTest, MetaEtag)
{
    // The USN comes from etag, quoted or bare. A non-numeric or empty etag, text that is not JSON
    // and a missing file all give -1.
    struct Case {
        const char *json;
        qint32 usn;
    } cases[] = {
        {R"({"mime":"image/png","etag":"\"57\"","ttl":1,"isValid":true})", 57},
        {R"({"etag":"58"})", 58},
        {R"({"etag":"\"x\""})", -1},
        {R"({"etag":""})", -1},
        {"not json at all", -1},
    };
    // k gives every case its own meta file, so no case reads another's file.
    int k = 0;
    for (const auto &c : cases) {
        const QString path = WriteFile(QStringLiteral("m%1.meta").arg(k++), c.json);
        EXPECT_EQ(ReadEvernoteCacheMetaUsn(path), c.usn) << c.json;
    }
    EXPECT_EQ(ReadEvernoteCacheMetaUsn(PathOf(QStringLiteral("missing.meta"))), -1);
}

TEST_F(ResourceFilesTest, BodyIsStoredWholeAndKeptUnlessOverwritten)
{
    const QByteArray body("image bytes");
    const QString hash = ResourceBodyHash(body);
    // The hash of a fixed body is pinned to a known value and must be valid hash text, since it is
    // used as the file name.
    EXPECT_EQ(hash, QStringLiteral("bebb32c1d5592c44df47d1826cacc09b"));
    EXPECT_TRUE(IsHashText(hash));
    const QString path = PathOf(hash);
    // A stamp passed to StoreResourceBody becomes the file's modification time.
    const QDateTime stamp(QDate(2021, 3, 4), QTime(5, 6, 8));
    ASSERT_TRUE(StoreResourceBody(path, body, false, stamp));
    EXPECT_EQ(ReadFile(path), body);
    EXPECT_EQ(QFileInfo(path).lastModified(), stamp);

    // With overwrite false an existing file is left alone and the call still reports success; with
    // true the content is replaced.
    EXPECT_TRUE(StoreResourceBody(path, "other", false));
    EXPECT_EQ(ReadFile(path), body);
    EXPECT_TRUE(StoreResourceBody(path, "other", true));
    EXPECT_EQ(ReadFile(path), QByteArray("other"));
    // Nothing but the body is left in the folder: no temporary names.
    EXPECT_EQ(QDir(Dir()).entryList(QDir::Files), QStringList{hash});

    // The store fails when the parent folder does not exist.
    EXPECT_FALSE(StoreResourceBody(PathOf(QStringLiteral("no/such/folder/x")), body, true));
}

TEST_F(ResourceFilesTest, SecondNameSharesTheBody)
{
    const QString file = WriteFile(QStringLiteral("f"), "svg body");
    // The second name reads the same content. Asking again for an existing name still succeeds,
    // and a missing source fails.
    ASSERT_TRUE(MakeSecondName(file, PathOf(QStringLiteral("f.svg"))));
    EXPECT_EQ(ReadFile(PathOf(QStringLiteral("f.svg"))), QByteArray("svg body"));
    EXPECT_TRUE(MakeSecondName(file, PathOf(QStringLiteral("f.svg"))));
    EXPECT_FALSE(MakeSecondName(PathOf(QStringLiteral("missing")), PathOf(QStringLiteral("m.svg"))));
}

TEST(NotePageLockTest, SameNoteWaitsOtherNotesDoNot)
{
    std::atomic<bool> entered{false};
    // Declared outside the scope so it can be joined after held is released.
    std::thread other;
    {
        TNotePageLock held(QStringLiteral("/cache/note-a"));
        {
            // Another note's lock is free while note-a is held.
            TNotePageLock free(QStringLiteral("/cache/note-b"));
        }
        // This thread wants note-a's lock. After 50 ms it must still be blocked, and it gets in
        // only once held leaves its scope, which join then confirms.
        other = std::thread([&] {
            TNotePageLock second(QStringLiteral("/cache/note-a"));
            entered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(entered.load());
    }
    other.join();
    EXPECT_TRUE(entered.load());
}

} // namespace
