// The default page script renders a note page in the browser: it is loaded from the
// files that lie beside the program into a data folder laid out like the program's,
// with a note page built by the same functions the note item uses.
#include "app/ContentFiles.h"
#include "app/notes/TagColorList.h"
#include "app/notes/NotePageSettings.h"
#include "evernote/JsonMapping.h"
#include "evernote/JsonRecords.h"
#include "evernote/NoteHtml.h"
#include "support/EventWait.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>
#include <ostream>

using testsupport::TempDirTest;

// Lets gtest print QString values in quotes when an expectation fails, rather than as raw bytes.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// The shipped page files, found relative to the test data folder; SetUp copies them into the
// temporary data folder.
const QString kContentDefault = QStringLiteral(SORVANEL_TEST_DATA "/../../resources/contentDefault");
// kGuid names both the note's content folder and its resource folder. The three hashes name the
// PNG, SVG and PDF bodies that SetUp writes and SampleNote lists.
const QString kGuid = QStringLiteral("3f1e2d4c-0000-4000-8000-00000000abcd");
const QString kPngHash = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kSvgHash = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kPdfHash = QStringLiteral("00112233445566778899aabbccddeeff");

// Text that runs code when it is ever put into the page as mark-up.
const QString kHostile = QStringLiteral("<img src=x onerror=\"window.__noteRan='markup'\">");

// The string form the browser reports for src and href, so expectations can compare against it
// directly.
QString FileUrl(const QString &APath)
{
    return QUrl::fromLocalFile(APath).toString();
}

// Each test gets a temporary data folder laid out like the program's, a browser profile whose
// request interceptor allows only that folder, and a shown 800 by 600 view that uses that profile.
class NotePageScriptTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        FData = PathOf(QStringLiteral("data"));
        // CopyNewerFiles returns how many files it copied, so a count above zero shows the source
        // folder was found; the theme folder is copied in its own call.
        ASSERT_GT(contentfiles::CopyNewerFiles(kContentDefault, FData), 0) << kContentDefault.toStdString();
        ASSERT_GT(contentfiles::CopyNewerFiles(kContentDefault + QStringLiteral("/theme"), FData + QStringLiteral("/theme")), 0);

        // The note's content and resource folders for user 1 mirror the program's cache layout.
        // That layout is what lets the relative resourceCacheDirectory in SampleNote reach
        // FResourceDir.
        FContentDir = FData + QStringLiteral("/content-cache/User1/") + kGuid;
        FResourceDir = FData + QStringLiteral("/resource-cache/User1/") + kGuid;
        ASSERT_TRUE(QDir().mkpath(FContentDir));
        ASSERT_TRUE(QDir().mkpath(FResourceDir));

        // A real 7 by 5 PNG, so the page's image can be checked to really load with a natural
        // width of 7. The SVG is 11 by 9 and is stored under a ".svg" name.
        QImage png(7, 5, QImage::Format_RGB32);
        png.fill(Qt::blue);
        ASSERT_TRUE(png.save(FResourceDir + u'/' + kPngHash, "PNG"));
        WriteFile(QStringLiteral("data/resource-cache/User1/") + kGuid + u'/' + kSvgHash + QStringLiteral(".svg"),
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"11\" height=\"9\"><rect width=\"11\" height=\"9\"/></svg>");
        WriteFile(QStringLiteral("data/resource-cache/User1/") + kGuid + u'/' + kPdfHash, "%PDF-1.4\n");

        FProfile = std::make_unique<QWebEngineProfile>();
        FView = std::make_unique<QWebEngineView>();
        // The page is created on the fixture's profile so that the interceptor set below covers
        // its requests; the view is the page's parent.
        FView->setPage(new QWebEnginePage(FProfile.get(), FView.get()));
        // The note view's own settings: every page test here shows that the page works with them.
        ApplyNotePageSettings(FView->page()->settings());
        FFilter = std::make_unique<TNotePageRequestFilter>();
        // Only FData is allowed, so anything the page fetches outside the data folder fails.
        FFilter->AllowFolder(FData);
        FProfile->setUrlRequestInterceptor(FFilter.get());
        FView->resize(800, 600);
        FView->show();
    }

    void TearDown() override
    {
        // The view, which owns the page, is destroyed before the profile the page uses.
        FView.reset();
        FProfile.reset();
    }

    // Writes "theme.js" listing the theme folder's styles and the chosen one; an empty style
    // selects the default look with no theme sheet.
    void WriteThemeScript(const QString &AStyle)
    {
        const QStringList names = contentfiles::ContentThemeNames(FData + QStringLiteral("/theme"));
        WriteFile(QStringLiteral("data/theme.js"), contentfiles::ThemeScriptText(names, AStyle).toUtf8());
    }

    // "tagcolor.js" (and "tagcolor.json") by the program's own writer.
    void WriteTagColorScript(const TTagColorList &AColors)
    {
        // Writes both files through the program's own saver and fails the test if the save does
        // not report Ok.
        ASSERT_TRUE(SaveTagColorFiles(PathOf("pref/tagcolor.json"), FData + QStringLiteral("/tagcolor.js"), AColors).Ok());
    }

    // The title mixes a quote, a backslash and kHostile. Tag "t2" is kHostile, and the PDF's file
    // name is kHostile. The PDF's 2048 bytes are shown by the page as "2.0 KB".
    static TJsonNoteItem SampleNote()
    {
        TJsonNoteItem note;
        note.noteGuid = kGuid;
        note.noteTitle = QStringLiteral("Trip 'plans' \\ ") + kHostile;
        note.notebookName = QStringLiteral("Travel");
        note.tags = {{QStringLiteral("t1"), QStringLiteral("Work")}, {QStringLiteral("t2"), kHostile}};
        note.includeCrypto = true;
        // Relative to the content page's folder: three levels up leads from
        // "content-cache/User1/<guid>/" to the data folder.
        note.resourceCacheDirectory = QStringLiteral("../../../resource-cache/User1/") + kGuid + u'/';
        note.resources = {
            {kPngHash, QStringLiteral("image/png"), QStringLiteral("g1"), QStringLiteral("photo.png"), 100, false, 5},
            {kSvgHash, QStringLiteral("image/svg+xml"), QStringLiteral("g2"), QStringLiteral("plan.svg"), 90, false, 6},
            {kPdfHash, QStringLiteral("application/pdf"), QStringLiteral("g3"), kHostile, 2048, true, 7},
        };
        return note;
    }

    // Writes "note.js" and "content.html" the way the note item does; ASanitize false
    // puts the body in unchanged, to see what the page itself lets through.
    QString WriteNotePage(const TJsonNoteItem &ANote, const QString &AEnml, bool ASanitize = true)
    {
        // "note.js" carries the note record as script; the page reads titles, tags and resources
        // from it rather than from the body.
        WriteFile(QStringLiteral("data/content-cache/User1/") + kGuid + QStringLiteral("/note.js"),
                  NoteJsText(RecordToJsonText(ANote)).toUtf8());
        // Only the body of the ENML document is kept, and it is placed into the built-in template.
        // The path returned by WriteFile is what Load takes.
        const QString body = ExtractEnmlBody(AEnml).toString();
        const QString page = RenderNoteHtml(BuiltInNoteTemplate(), ASanitize ? SanitizeEnmlBody(body) : body);
        return WriteFile(QStringLiteral("data/content-cache/User1/") + kGuid + QStringLiteral("/content.html"),
                         page.toUtf8());
    }

    // Waits up to 60 seconds for the load to finish. A timeout leaves ok false, so a page that
    // never finishes fails the test instead of hanging it.
    bool Load(const QString &APath)
    {
        QEventLoop loop;
        bool ok = false;
        QObject::connect(FView.get(), &QWebEngineView::loadFinished, &loop, [&](bool AOk) {
            ok = AOk;
            loop.quit();
        });
        // The timer is parented to the loop, so it cannot fire after this call returns.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        FView->load(QUrl::fromLocalFile(APath));
        loop.exec();
        return ok;
    }

    QVariant Js(const QString &AScript)
    {
        // The answer may come after the wait gave up, so it writes into shared state.
        struct TAnswer {
            QVariant Value;
            bool Done = false;
            QPointer<QEventLoop> Loop;
        };
        auto answer = std::make_shared<TAnswer>();
        QEventLoop loop;
        answer->Loop = &loop;
        // The callback holds the shared answer, so a late answer writes into live memory. The
        // QPointer turns null once this loop is destroyed, so a late callback does not quit a dead
        // loop.
        FView->page()->runJavaScript(AScript, [answer](const QVariant &AValue) {
            answer->Value = AValue;
            answer->Done = true;
            if (answer->Loop)
                answer->Loop->quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        // The callback may already have run before the wait starts; waiting then would block until
        // the 20-second timer.
        if (!answer->Done)
            loop.exec();
        // After a timeout this is an invalid QVariant, which turns into false, 0 or an empty
        // string in the checks.
        return answer->Value;
    }

    // The page loads its style and colour scripts after the document itself.
    bool WaitFor(const QString &ACondition)
    {
        // Polls for up to 30 seconds; the "!!()" wrapper turns any script value into a boolean.
        return testsupport::ProcessEventsUntil(
            [&] { return Js(QStringLiteral("!!(") + ACondition + u')').toBool(); }, 30000);
    }

    QJsonObject JsObject(const QString &AExpression)
    {
        // Serialises in the page and parses here; a value that does not serialise to a JSON object
        // yields an empty object, so every field check fails.
        return QJsonDocument::fromJson(Js(QStringLiteral("JSON.stringify(") + AExpression + u')').toString().toUtf8())
            .object();
    }

    QString FData, FContentDir, FResourceDir;
    std::unique_ptr<TNotePageRequestFilter> FFilter;
    std::unique_ptr<QWebEngineProfile> FProfile;
    std::unique_ptr<QWebEngineView> FView;
};

// Arguments %1 to %3 are the three resource hashes and %4 the encryption hint. The last media
// element uses a path as its hash, to show that such a hash is never turned into an address.
const QString kEnml = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
    "<en-note><div>Photo: <en-media hash=\"%1\" type=\"image/png\" width=\"70\"/>after photo</div>"
    "<div><en-media type=\"image/svg+xml\" hash=\"%2\"></en-media></div>"
    "<div><en-media hash=\"%3\" type=\"application/pdf\"/></div>"
    "<div><en-todo checked=\"true\"/>Book hotel</div>"
    "<div><en-todo checked=\"false\"/>Pack</div>"
    "<div><en-crypt hint=\"%4\" cipher=\"AES\" length=\"128\">U0VDUkVUQ0lQSEVS</en-crypt></div>"
    "<div><en-media hash=\"../../../etc/passwd\" type=\"image/png\"/>bad hash</div>"
    "</en-note>");

} // namespace

TEST_F(NotePageScriptTest, RendersEnmlElementsFromTheNoteData)
{
    WriteThemeScript(QString());
    TTagColorList colors;
    colors.tagcolors = {{QStringLiteral("WORK"), 0x0000FF}}; // blue-green-red order: red
    // The saved name "WORK" must colour the tag "Work", so the page matches tag colour names
    // without regard to case.
    WriteTagColorScript(colors);
    const QString page = WriteNotePage(SampleNote(), kEnml.arg(kPngHash, kSvgHash, kPdfHash, kHostile.toHtmlEscaped()));
    ASSERT_TRUE(Load(page));
    // Of the four media elements, only two become images: the PDF becomes a link and the bad hash
    // a placeholder. Both images must have finished loading before their sizes are read.
    ASSERT_TRUE(WaitFor(QStringLiteral("document.documentElement.classList.contains('sorvanel-ready')"
                                       " && document.images.length === 2 && document.images[0].complete"
                                       " && document.images[1].complete")));

    // Images point at the cached bodies, an SVG at its ".svg" name, and really load.
    const QJsonObject images = JsObject(QStringLiteral(
        "{png: document.images[0].src, pngWidth: document.images[0].naturalWidth,"
        " pngAttr: document.images[0].getAttribute('width'), pngAlt: document.images[0].alt,"
        " after: document.images[0].nextSibling && document.images[0].nextSibling.textContent,"
        " svg: document.images[1].src, svgWidth: document.images[1].naturalWidth,"
        " left: document.querySelectorAll('en-media, en-todo, en-crypt').length}"));
    EXPECT_EQ(images[u"png"].toString(), FileUrl(FResourceDir + u'/' + kPngHash));
    EXPECT_EQ(images[u"pngWidth"].toInt(), 7);
    // The note's width attribute of 70 is kept, while the natural width is still the file's 7.
    EXPECT_EQ(images[u"pngAttr"].toString(), QStringLiteral("70"));
    EXPECT_EQ(images[u"pngAlt"].toString(), QStringLiteral("photo.png"));
    EXPECT_EQ(images[u"after"].toString(), QStringLiteral("after photo"));
    EXPECT_EQ(images[u"svg"].toString(), FileUrl(FResourceDir + u'/' + kSvgHash + QStringLiteral(".svg")));
    EXPECT_EQ(images[u"svgWidth"].toInt(), 11);
    // No ENML element remains in the page once it is ready; each one was replaced.
    EXPECT_EQ(images[u"left"].toInt(), 0);

    // Other types become links: the file name opens ("?open"), "Save" saves.
    const QJsonObject attachment = JsObject(QStringLiteral(
        "{open: document.querySelector('.sorvanel-attachment-open').href,"
        " name: document.querySelector('.sorvanel-attachment-open').textContent,"
        " save: document.querySelector('.sorvanel-attachment-save').href,"
        " info: document.querySelector('.sorvanel-attachment-info').textContent}"));
    // The open link is the save link with "?open" added, the marker that the navigation decision
    // uses to tell opening from saving.
    EXPECT_EQ(attachment[u"open"].toString(), FileUrl(FResourceDir + u'/' + kPdfHash) + QStringLiteral("?open"));
    EXPECT_EQ(attachment[u"name"].toString(), kHostile);
    EXPECT_EQ(attachment[u"save"].toString(), FileUrl(FResourceDir + u'/' + kPdfHash));
    // 2048 bytes divided by 1024 gives the "2.0 KB" shown after the type.
    EXPECT_EQ(attachment[u"info"].toString(), QStringLiteral("application/pdf, 2.0 KB"));

    // Check boxes show the state and cannot be changed; the text stays beside them.
    const QJsonObject todos = JsObject(QStringLiteral(
        "Array.from(document.querySelectorAll('input.sorvanel-todo')).reduce(function (o, b, i) {"
        " o['c' + i] = b.checked; o['d' + i] = b.disabled;"
        " o['t' + i] = b.nextSibling && b.nextSibling.textContent; o.n = i + 1; return o; }, {})"));
    EXPECT_EQ(todos[u"n"].toInt(), 2);
    EXPECT_TRUE(todos[u"c0"].toBool());
    EXPECT_FALSE(todos[u"c1"].toBool());
    EXPECT_TRUE(todos[u"d0"].toBool() && todos[u"d1"].toBool());
    EXPECT_EQ(todos[u"t0"].toString(), QStringLiteral("Book hotel"));

    // Encrypted text shows its hint as text; the cipher text is gone.
    const QJsonObject crypt = JsObject(QStringLiteral(
        "{text: document.querySelector('.sorvanel-crypt').textContent,"
        " cipher: document.body.textContent.indexOf('U0VDUkVUQ0lQSEVS')}"));
    EXPECT_EQ(crypt[u"text"].toString(), QStringLiteral("Encrypted content (hint: ") + kHostile + u')');
    EXPECT_EQ(crypt[u"cipher"].toInt(), -1);

    // A hash that is no digest never becomes an address.
    EXPECT_EQ(Js(QStringLiteral("document.querySelector('span.sorvanel-missing').nextSibling.textContent")).toString(),
              QStringLiteral("bad hash"));

    // Title and tags are note text, shown as text; tags take their colours by name.
    EXPECT_EQ(Js(QStringLiteral("document.title")).toString(), SampleNote().noteTitle);
    // Tag colours come from "tagcolor.js", which loads after the document, so the test waits for
    // the first tag to take a colour.
    ASSERT_TRUE(WaitFor(QStringLiteral("document.querySelector('#sorvanel-header .sorvanel-tag').style.color !== ''")));
    const QJsonObject header = JsObject(QStringLiteral(
        "{title: document.querySelector('#sorvanel-header .sorvanel-title').textContent,"
        " work: document.querySelectorAll('#sorvanel-header .sorvanel-tag')[0].style.color,"
        " other: document.querySelectorAll('#sorvanel-header .sorvanel-tag')[1].textContent,"
        " otherColor: document.querySelectorAll('#sorvanel-header .sorvanel-tag')[1].style.color,"
        " shown: getComputedStyle(document.getElementById('sorvanel-header')).display}"));
    EXPECT_EQ(header[u"title"].toString(), SampleNote().noteTitle);
    // 0x0000FF read in blue-green-red order gives pure red, which the browser reports as rgb(255,
    // 0, 0).
    EXPECT_EQ(header[u"work"].toString(), QStringLiteral("rgb(255, 0, 0)"));
    EXPECT_EQ(header[u"other"].toString(), kHostile);
    // kHostile has no saved colour, so its tag stays without an inline colour.
    EXPECT_EQ(header[u"otherColor"].toString(), QString());
    // The header exists and is filled, but its computed display is none in this view.
    EXPECT_EQ(header[u"shown"].toString(), QStringLiteral("none"));

    // None of the note's texts ran as mark-up, and no image of them was made.
    EXPECT_EQ(Js(QStringLiteral("typeof window.__noteRan")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('img[src=\"x\"]').length")).toInt(), 0);
}

TEST_F(NotePageScriptTest, PageRunsNoScriptOfTheNoteBody)
{
    // The body goes in without the note item's clean-up: the page's own policy must
    // still refuse inline scripts, handlers and javascript: addresses.
    WriteThemeScript(QString());
    const QString enml = QStringLiteral(
        "<en-note><div id=\"t\">text</div>"
        "<script>window.__noteRan = 'inline';</script>"
        "<img src=\"missing.png\" onerror=\"window.__noteRan = 'handler'\"/>"
        "<iframe src=\"javascript:parent.__noteRan = 'frame'\"></iframe>"
        "<en-media hash=\"%1\" type=\"image/png\"/></en-note>");
    // ASanitize false puts the script, handler and frame into the page exactly as written.
    const QString page = WriteNotePage(SampleNote(), enml.arg(kPngHash), false);
    ASSERT_TRUE(Load(page));
    // Two images: the body's own "missing.png" image and the one rendered from the PNG media
    // element.
    ASSERT_TRUE(WaitFor(QStringLiteral("document.documentElement.classList.contains('sorvanel-ready')"
                                       " && document.images.length === 2 && document.images[0].complete")));
    // A short pause gives any late handler or frame time to run before the marker is checked.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(Js(QStringLiteral("typeof window.__noteRan")).toString(), QStringLiteral("undefined"));
    // The page's own files still ran: the image was rendered from the note data.
    EXPECT_EQ(Js(QStringLiteral("document.querySelector('img.sorvanel-image').src")).toString(),
              FileUrl(FResourceDir + u'/' + kPngHash));
}

TEST_F(NotePageScriptTest, AttachmentNamesLoseDirectionControls)
{
    WriteThemeScript(QString());
    TJsonNoteItem note = SampleNote();
    // The name begins with U+202E, a control character that reverses the display direction of the
    // text after it.
    note.resources[2].filename = QString::fromUtf16(u"\u202Etxt.exe");
    // This supplies "note.js" with the changed name; the content page it writes is then replaced
    // below.
    WriteNotePage(note, kEnml.arg(kPngHash, kSvgHash, kPdfHash, QStringLiteral("h")));
    // The shipped template, which names the page's encoding.
    QFile shipped(QStringLiteral(SORVANEL_TEST_DATA "/../../resources/base.html"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    // The content page is rebuilt from the shipped "base.html" with the sanitised body, so the
    // test runs against the template the program ships.
    const QString page = WriteFile(
        QStringLiteral("data/content-cache/User1/") + kGuid + QStringLiteral("/content.html"),
        RenderNoteHtml(QString::fromUtf8(shipped.readAll()),
                       SanitizeEnmlBody(ExtractEnmlBody(kEnml.arg(kPngHash, kSvgHash, kPdfHash, QStringLiteral("h")))))
            .toUtf8());
    ASSERT_TRUE(Load(page));
    ASSERT_TRUE(WaitFor(QStringLiteral("document.querySelector('.sorvanel-attachment-open')")));
    EXPECT_EQ(Js(QStringLiteral("document.querySelector('.sorvanel-attachment-open').textContent"))
                  .toString()
                  .toStdString(),
              "txt.exe");
}

TEST_F(NotePageScriptTest, AScriptThatRunsAnywayReadsNoLocalFile)
{
    // A page without the template's policy, as a hostile file in the cache would be.
    WriteFile(QStringLiteral("data/secret.json"), "{\"token\":\"S=s1:U=1\"}");
    const QString page = WriteFile(
        QStringLiteral("data/content-cache/User1/") + kGuid + QStringLiteral("/content.html"),
        QStringLiteral("<html><body><script>"
                       "window.__read = 'pending';"
                       "fetch('%1').then(r => r.text()).then(t => { window.__read = t; },"
                       " () => { window.__read = 'refused'; });"
                       "try { const x = new XMLHttpRequest(); x.open('GET', '%1', false); x.send();"
                       " window.__xhr = x.responseText; } catch (e) { window.__xhr = 'refused'; }"
                       "</script></body></html>")
            .arg(FileUrl(FData + QStringLiteral("/secret.json")))
            .toUtf8());
    ASSERT_TRUE(Load(page));
    // Waits until the fetch settles one way or the other, so the check cannot pass on the initial
    // "pending" value.
    ASSERT_TRUE(WaitFor(QStringLiteral("window.__read !== 'pending'")));
    EXPECT_EQ(Js(QStringLiteral("window.__read")).toString().toStdString(), "refused");
    EXPECT_EQ(Js(QStringLiteral("window.__xhr")).toString().toStdString(), "refused");
}

TEST_F(NotePageScriptTest, ChosenContentStyleIsLoadedOnNotePagesAndTheEmptyPage)
{
    WriteThemeScript(QStringLiteral("Dark"));
    const QString page = WriteNotePage(SampleNote(), QStringLiteral("<en-note><div>text</div></en-note>"));
    // rgb(30, 31, 34) is the body background the dark style gives, so it proves the sheet was
    // applied and not just linked.
    const QString darkGround = QStringLiteral("getComputedStyle(document.body).backgroundColor === 'rgb(30, 31, 34)'");

    ASSERT_TRUE(Load(page));
    ASSERT_TRUE(WaitFor(darkGround));
    // The chosen style "Dark" is loaded from "theme/dark.css" through the element with id
    // "sorvanel-theme".
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('sorvanel-theme').href")).toString(),
              FileUrl(FData + QStringLiteral("/theme/dark.css")));

    // The empty page keeps its own title (the note view ignores it) and follows the style.
    ASSERT_TRUE(Load(FData + QStringLiteral("/none.html")));
    ASSERT_TRUE(WaitFor(darkGround));
    // The empty page's title is its file name.
    EXPECT_EQ(Js(QStringLiteral("document.title")).toString(), QStringLiteral("none.html"));

    // The default style: no style sheet of the theme folder.
    WriteThemeScript(QString());
    ASSERT_TRUE(Load(page));
    ASSERT_TRUE(WaitFor(QStringLiteral("document.documentElement.classList.contains('sorvanel-ready')")));
    // A short pause gives the late-loading style script time to add the sheet if it were going to,
    // before its absence is checked.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_FALSE(Js(QStringLiteral("!!document.getElementById('sorvanel-theme')")).toBool());
}

// The script the program writes evaluates to the list it was written from, whatever
// the names hold.
TEST_F(NotePageScriptTest, TagColorScriptEvaluatesToTheSavedList)
{
    TTagColorList colors;
    // The names hold a single quote, backslashes, double quotes, non-ASCII text, U+2028 and U+2029
    // (which end a line in script source) and a closing script tag. The colours include a negative
    // value.
    colors.tagcolors = {
        {QStringLiteral("it's"), 0x0000FF},
        {QStringLiteral("back\\slash\\"), 0x00FF00},
        {QStringLiteral("say \"hi\""), 0xFF0000},
        {QString::fromUtf16(u"caf\u00e9 \u65e5\u672c"), 0x123456},
        {QString::fromUtf16(u"line\u2028sep\u2029para\nnew"), -16777201},
        {QStringLiteral("</script><b>x</b>"), 1},
    };
    WriteTagColorScript(colors);
    // A bare page that loads only "tagcolor.js" from the data folder, which the request filter
    // allows as a script.
    const QString page = WriteFile(QStringLiteral("data/probe.html"),
                                   "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                   "<script src=\"tagcolor.js\"></script></head><body></body></html>");
    ASSERT_TRUE(Load(page));
    // An empty answer, when tagColor is not defined, makes the parse below fail, and the script's
    // text is printed with the failure.
    const QString json = Js(QStringLiteral("typeof tagColor === 'undefined' ? '' : JSON.stringify(tagColor)")).toString();
    TTagColorList read;
    ASSERT_TRUE(RecordFromJsonText(json, read)) << json.toStdString();
    // A round trip through the script must reproduce every name and colour exactly.
    EXPECT_EQ(read, colors);
}
