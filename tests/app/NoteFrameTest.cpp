/*
 * Tests TNoteFrame against a real main form, an account on a local folder and a live web view,
 * with no real desktop or network involved. SetUp builds the form and account and routes the http,
 * https, mailto and file schemes to a TUrlCatcher, so handed-on links are recorded instead of
 * opened. MakeFrame gives each test a page builder that runs on worker threads. The builder
 * records the update sequence number it was given, may wait at a TGate, and writes the test's HTML
 * into the note's content cache. Tests then load items, wait on the PageLoaded signal counts kept
 * in Loads, and check titles, menus, pixels, URLs or files.
 */
#include "support/EventWait.h"
#include "app/GuiMainForm.h"
#include "app/notes/NoteFrame.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "evernote/JsonFile.h"
#include "support/ConfigFolder.h"
#include "support/MessageBoxCloser.h"
#include "support/NamedChild.h"

#include <FakeEvernote.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
using testsupport::NamedChild;

namespace {

// Collects what would have gone to the desktop.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in arrival order; tests compare the whole list, so both the order and any duplicate
    // count.
    QList<QUrl> Urls;
public slots:
    // QDesktopServices::setUrlHandler calls a slot by name, so this must stay a slot called "open"
    // to match the string passed in SetUp.
    void open(const QUrl &AUrl) { Urls << AUrl; }
};

// Holds the page worker until the test lets it go.
struct TGate {
    // Guards Open; Release and Pass run on different threads (test thread and page workers).
    std::mutex Lock;
    std::condition_variable Changed;
    // Releases not yet used. A Release that comes before its Pass is banked, so the test may
    // release before or after the worker arrives.
    int Open = 0;
    void Release()
    {
        std::lock_guard lock(Lock);
        ++Open;
        Changed.notify_all();
    }
    void Pass()
    {
        std::unique_lock lock(Lock);
        // The predicate skips spurious wakeups; the 10s bound keeps a worker from blocking forever
        // if a test never releases it.
        Changed.wait_for(lock, 10s, [this] { return Open > 0; });
        // Each Pass uses up exactly one Release, so two workers need two Release calls.
        --Open;
    }
};

} // namespace

class NoteFrameTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();
        TMainFormOptions options;
        // The form is built with a program folder under the test's config folder, so no real
        // install is used.
        options.Arguments = {"/NA"};
        options.ProgramDir = PathOf("program");
        options.WorkerStopBound = 300ms;
        Form = std::make_unique<TGuiMainForm>(options);
        Account = std::make_shared<TTavroEvernote>(QStringLiteral("S=s1:U=1:E=1:C=1:P=1:A=a:V=2:H=00"),
                                                   QStringLiteral("http://127.0.0.1:1/shard/s1/notestore"),
                                                   PathOf("account"));
        // Every handler goes to Catcher, so clicking a link never starts a real program. ftp is
        // not in this list.
        for (const char *scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &Catcher, "open");
    }
    void TearDown() override
    {
        // QDesktopServices keeps handlers for the whole process while Catcher dies with the
        // fixture, so they must be removed here.
        for (const char *scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        // The frame was made from the form's NoteFrameHost, so it is destroyed before the form.
        Frame.reset();
        Form.reset();
        ConfigFolderTest::TearDown();
    }

    // Each note gets update sequence number 7; the first-load tests expect the builder to see
    // exactly that. The item keeps Account.get() as a raw pointer, so Account must outlive it.
    std::unique_ptr<TTavroEvernoteItem> MakeItem(const std::string &AGuid, const std::string &ATitle,
                                                 bool ADeleted = false)
    {
        auto note = std::make_shared<evernote::edam::Note>(TFakeEvernote::MakeNote(ATitle, "<p>x</p>", "nb"));
        note->__set_guid(AGuid);
        note->__set_updateSequenceNum(7);
        // A nonzero deleted value puts the note in the trash, which the menu test relies on.
        if (ADeleted)
            note->__set_deleted(1000);
        return std::make_unique<TTavroEvernoteItem>(Account.get(), INote(note));
    }

    // A frame in a shown window whose pages come from APage (written as the note's page).
    void MakeFrame(std::function<QString(TTavroEvernoteItem &)> APage)
    {
        Frame = std::make_unique<TNoteFrame>(Form->NoteFrameHost());
        Frame->resize(700, 500);
        Frame->show();
        // The frame calls this on worker threads, and several may run at once. Usns is therefore
        // locked, and the number is recorded before the gate so a held worker still shows up.
        Frame->SetPageBuilder([this, APage](TTavroEvernoteItem &AItem, qint32 AUsn) {
            {
                std::lock_guard lock(UsnsLock);
                Usns.push_back(AUsn);
            }
            if (Gate)
                Gate->Pass();
            const QString html = APage(AItem);
            // An empty page means no file and an empty path, which the frame treats as a failed
            // build (see the empty-page test).
            if (html.isEmpty())
                return QString();
            // The cache folder may not exist yet for a fresh item.
            QDir().mkpath(AItem.ContentCacheDir());
            const QString path = AItem.ContentCacheDir() + "/content.html";
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(html.toUtf8());
            return path;
        });
        // Every PageLoaded result is kept, including false, but WaitLoaded counts only the true
        // ones.
        QObject::connect(Frame.get(), &TNoteFrame::PageLoaded, [this](bool AOk) { Loads << AOk; });
    }

    // The count is cumulative since MakeFrame. A test's third successful load therefore waits with
    // WaitLoaded(3), not WaitLoaded(1).
    bool WaitLoaded(int ACount = 1)
    {
        return testsupport::ProcessEventsUntil([&] { return Loads.count(true) >= ACount; });
    }

    // A real mouse click in the middle of the page element with the id.
    void ClickElement(const QString &AId)
    {
        QVariant rect;
        bool done = false;
        // runJavaScript answers asynchronously; the callback captures locals by reference, which
        // is fine only because this method pumps events until done is set.
        Frame->Browser()->page()->runJavaScript(
            "(function(){var r=document.getElementById('" + AId + "').getBoundingClientRect();"
            "return [r.left + r.width/2, r.top + r.height/2];})()",
            [&](const QVariant &AValue) {
                rect = AValue;
                done = true;
            });
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return done; }));
        const QVariantList xy = rect.toList();
        ASSERT_EQ(xy.size(), 2);
        const QPointF at(xy[0].toDouble(), xy[1].toDouble());
        // The web view's input goes to its focus proxy child, so events sent to the view itself
        // would not reach the page.
        QWidget *target = Frame->Browser()->focusProxy();
        ASSERT_NE(target, nullptr);
        const QPointF global = target->mapToGlobal(at);
        // As in a real click, the press carries LeftButton in buttons() and the release carries
        // none.
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers synchronously, but any navigation it starts is asynchronous, hence
        // the pause below.
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        testsupport::ProcessEventsFor(400);
    }

    std::unique_ptr<TGuiMainForm> Form;
    std::shared_ptr<TTavroEvernote> Account;
    std::unique_ptr<TNoteFrame> Frame;
    TUrlCatcher Catcher;
    // Page builders run on workers, several at once.
    std::vector<qint32> SeenUsns()
    {
        std::lock_guard lock(UsnsLock);
        return Usns;
    }
    std::mutex UsnsLock;
    std::vector<qint32> Usns;
    QList<bool> Loads;
    // Null unless a test sets it; then builders run straight through without waiting.
    std::shared_ptr<TGate> Gate;
};

TEST_F(NoteFrameTest, ShowsNoteWithImageAndKeepsItsTitleForUntitledPages)
{
    QImage red(60, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    MakeFrame([&](TTavroEvernoteItem &AItem) {
        QDir().mkpath(AItem.ResourceCacheDir());
        // Stored under a name with no extension; the page refers to it by a file URL.
        red.save(AItem.ResourceCacheDir() + "/0123456789abcdef0123456789abcdef", "PNG");
        return "<html><head><title></title></head><body><h1>Plan</h1><img src='"
               + QUrl::fromLocalFile(AItem.ResourceCacheDir() + "/0123456789abcdef0123456789abcdef").toString()
               + "'></body></html>";
    });
    auto item = MakeItem("0a1b2c3d-1111-2222-3333-444455556666", "Alpha plan");
    Frame->LoadEvernoteItem(item.get(), false);
    item.reset(); // the frame has its own copy
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(Frame->Title(), "Alpha plan");
    EXPECT_EQ(NamedChild<QLineEdit>(*Frame, "TitleEdit")->text(), "Alpha plan");
    EXPECT_EQ(Frame->Guid(), "0a1b2c3d-1111-2222-3333-444455556666");
    ASSERT_NE(Frame->EvernoteItem(), nullptr);
    // A first load passes the note's own number, 7, unlike a reload.
    EXPECT_EQ(SeenUsns(), std::vector<qint32>{7});
    // The browser keeps its profile in a data cache folder, not beside the settings or in
    // the user's data folder. The profile is made for the process's first frame, so with
    // several tests in one process the folder may be an earlier test's.
    QWebEngineProfile *profile = Frame->Browser()->page()->profile();
    EXPECT_FALSE(profile->isOffTheRecord());
    for (const QString &path : {profile->persistentStoragePath(), profile->cachePath()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(path.endsWith("/browser"));
        for (const QString &other : {PathOf("config"), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)})
            EXPECT_FALSE(path.startsWith(other + "/")) << other.toStdString();
    }

    // Gives the image time to paint after the load signal.
    testsupport::ProcessEventsFor(500);
    const QImage shot = Frame->grab().toImage();
    shot.save(PathOf("frame.png"));
    // An optional extra copy of the screenshot for manual inspection; the test passes without it.
    if (qEnvironmentVariableIsSet("SORVANEL_SHOT_DIR"))
        shot.save(qEnvironmentVariable("SORVANEL_SHOT_DIR") + "/note-frame.png");
    // Sampling every second pixel, the 60x60 image covers about 30x30=900 samples, so more than
    // 100 shows at least part of it was drawn.
    int redPixels = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            redPixels += shot.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_GT(redPixels, 100) << "the note's image was not drawn";
}

TEST_F(NoteFrameTest, DocumentTitleReplacesTheTitleUnlessItIsTheEmptyPage)
{
    MakeFrame([](TTavroEvernoteItem &) { return QString("<html><head><title>Doc title</title></head></html>"); });
    auto item = MakeItem("0a1b2c3d-1111-2222-3333-444455556666", "Alpha");
    Frame->LoadEvernoteItem(item.get(), false);
    ASSERT_TRUE(WaitLoaded());
    // The document title arrives after the load signal, so it is polled rather than checked at
    // once.
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return Frame->Title() == "Doc title"; }));
}

TEST_F(NoteFrameTest, ReloadTwiceQuicklyShowsOnlyTheLastPageAndClosingDropsTheResult)
{
    Gate = std::make_shared<TGate>();
    std::atomic<int> built = 0;
    MakeFrame([&](TTavroEvernoteItem &) {
        return QString("<html><body id='p%1'>page</body></html>").arg(++built);
    });
    auto item = MakeItem("0a1b2c3d-1111-2222-3333-444455556666", "Alpha");
    Frame->LoadEvernoteItem(item.get(), false);
    // The first worker is held at the gate, so the frame reports itself busy.
    EXPECT_TRUE(Frame->NoteBusy());
    Frame->Menu()->popup(QPoint(0, 0));
    // The action is read after popup, since the menu's state is set when it is shown.
    EXPECT_FALSE(NamedChild<QAction>(*Frame, "popCopyAppLink")->isEnabled());
    Frame->Menu()->hide();
    TTavroEvernoteItem *first = Frame->EvernoteItem();
    // A reload (true) replaces the frame's item with a new copy, so the pointer differs from
    // first.
    Frame->LoadEvernoteItem(Frame->EvernoteItem(), true);
    EXPECT_NE(Frame->EvernoteItem(), first);
    // One release per worker: the first load and the reload.
    Gate->Release();
    Gate->Release();
    ASSERT_TRUE(WaitLoaded());
    testsupport::ProcessEventsFor(500);
    // Only the reload's page counts; the superseded worker's result must be dropped without a load
    // signal.
    EXPECT_EQ(Loads.count(true), 1) << "the first worker's page was shown too";
    // Both workers wait at the gate, so either may pass it first.
    EXPECT_THAT(SeenUsns(), ::testing::UnorderedElementsAre(7, -1));
    EXPECT_FALSE(Frame->NoteBusy());

    // Closed while the worker runs: its result finds no frame.
    Frame->LoadEvernoteItem(Frame->EvernoteItem(), true);
    Frame.reset();
    Gate->Release();
    testsupport::ProcessEventsFor(500);
    EXPECT_EQ(Form->AccountWorkers().Running(), 0);
}

// A large note's page takes a while to build. Meanwhile the header already shows the new
// note, so the page area must not go on showing the previous note under it; a reload of
// the same note keeps its page until the new one is there.
TEST_F(NoteFrameTest, WhileAnotherNotesPageIsBuiltThePreviousNotesPageDoesNotShow)
{
    Gate = std::make_shared<TGate>();
    MakeFrame([](TTavroEvernoteItem &AItem) {
        const QString colour = AItem.Title() == "Red note" ? "#ff0000" : "#0000ff";
        return "<html><body style='margin:0;background:" + colour + "'><h1>" + AItem.Title() + "</h1></body></html>";
    });
    // Samples every fourth pixel; a 700x500 grab gives 175x125=21875 samples, so 1000 is a small
    // part of a page filled with one colour.
    const auto pixels = [&](const QColor &AColour) {
        // Existing comment covers it; a fixed 500ms pause before each grab.
        testsupport::ProcessEventsFor(500); // the page paints after it loaded
        const QImage shot = Frame->grab().toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                count += shot.pixelColor(x, y) == AColour;
        return count;
    };
    auto red = MakeItem("0a1b2c3d-1111-2222-3333-444455556666", "Red note");
    Frame->LoadEvernoteItem(red.get(), false);
    Gate->Release();
    ASSERT_TRUE(WaitLoaded());
    // Release comes before the wait, so the red page builds straight away.
    ASSERT_GT(pixels(Qt::red), 1000);

    auto blue = MakeItem("9f8e7d6c-1111-2222-3333-444455556666", "Blue note");
    Frame->LoadEvernoteItem(blue.get(), false);
    EXPECT_EQ(NamedChild<QLineEdit>(*Frame, "TitleEdit")->text(), "Blue note");
    // Blue's worker is still at the gate here, so the page area must show neither note.
    EXPECT_EQ(pixels(Qt::red), 0) << "the previous note's page shows under the new note's header";
    Gate->Release();
    ASSERT_TRUE(WaitLoaded(2));
    EXPECT_GT(pixels(Qt::blue), 1000);

    Frame->LoadEvernoteItem(Frame->EvernoteItem(), true);
    // Unlike a switch to another note, a reload keeps the current page visible while its worker
    // waits.
    EXPECT_GT(pixels(Qt::blue), 1000) << "a reload took its own note's page away";
    Gate->Release();
    ASSERT_TRUE(WaitLoaded(3));
    EXPECT_GT(pixels(Qt::blue), 1000);

    // A frame out of sight (a tab behind another) shows its new page when it comes forward.
    Frame->hide();
    // Loaded while hidden; the red page must appear once the frame is shown again.
    Frame->LoadEvernoteItem(red.get(), false);
    Gate->Release();
    ASSERT_TRUE(WaitLoaded(4));
    Frame->show();
    EXPECT_GT(pixels(Qt::red), 1000);
}

TEST_F(NoteFrameTest, LinkClicksFollowTheRules)
{
    const QString other = "9f8e7d6c-1111-2222-3333-444455556666";
    MakeFrame([&](TTavroEvernoteItem &) {
        return "<html><body>"
               "<p><a id='web' href='https://example.org/x'>web</a></p>"
               "<p><a id='mail' href='mailto:a@example.org'>mail</a></p>"
               "<p><a id='app' href='evernote:///view/1/s1/"
               + other + "/" + other
               + "'>app</a></p>"
                 "<p><a id='broken' href='evernote:///view/zz'>broken</a></p>"
                 "<p><a id='js' href='javascript:location.href=\"https://example.org/js\"'>js</a></p>"
                 "<p><a id='etc' href='file:///etc/passwd'>etc</a></p>"
                 "<p><a id='ftp' href='ftp://example.org/x'>ftp</a></p>"
                 "<script>setTimeout(function(){document.getElementById('mail').click();"
                 "location.href='https://example.org/script';}, 1500);</script>"
                 "</body></html>";
    });
    QList<QString> opened;
    // Only the app link should reach here, as a request to open the other note in a new tab of the
    // same window.
    QObject::connect(Form.get(), &TGuiMainForm::OpenNoteRequested,
                     [&](qint32, const QString &, const QString &ANote, const QString &, bool ANewTab, bool AWindow) {
                         opened << ANote;
                         EXPECT_TRUE(ANewTab);
                         EXPECT_FALSE(AWindow);
                     });
    auto item = MakeItem("0a1b2c3d-1111-2222-3333-444455556666", "Alpha");
    Frame->LoadEvernoteItem(item.get(), false);
    ASSERT_TRUE(WaitLoaded());
    const QUrl page = Frame->Browser()->url();

    // Each click waits 400ms, so all seven take about 2.8s.
    for (const char *id : {"web", "mail", "app", "broken", "js", "etc", "ftp"})
        ClickElement(id);
    // The page script clicks the mail link and navigates away 1500ms after load. The expected list
    // holds mailto once, so script-made clicks and navigations must not be handed on.
    testsupport::ProcessEventsFor(2000); // the page's own script has tried its navigations
    EXPECT_EQ(Catcher.Urls, (QList<QUrl>{QUrl("https://example.org/x"), QUrl("mailto:a@example.org")}));
    EXPECT_EQ(opened, QList<QString>{other});
    // None of the clicks or scripted navigations may move the view off the note's page.
    EXPECT_EQ(Frame->Browser()->url(), page) << "the page left the note";
}

TEST_F(NoteFrameTest, AWebLinkThatNoBrowserOpensSaysSo)
{
    // No browser for web links; mail links still have their program.
    for (const char *scheme : {"http", "https"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    MakeFrame([&](TTavroEvernoteItem &) {
        return QString("<html><body>"
                       "<p><a id='web' href='https://example.org/x?a=1'>web</a></p>"
                       "<p><a id='mail' href='mailto:a@example.org'>mail</a></p>"
                       "<p><a id='ftp' href='ftp://example.org/x'>ftp</a></p>"
                       "</body></html>");
    });
    testsupport::TBoxCloser boxes;
    // A reference, so texts collected by the box closer while events are pumped are seen here.
    QStringList &shown = boxes.Texts;
    auto item = MakeItem("0a1b2c3d-1111-2222-3333-444455556666", "Alpha");
    Frame->LoadEvernoteItem(item.get(), false);
    ASSERT_TRUE(WaitLoaded());

    ClickElement("web");
    // Polled with a longer bound, since the message box follows a failed open.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !shown.isEmpty(); }, 10000));
    // The message includes the full address with its query, after a CRLF.
    EXPECT_EQ(shown, QStringList{"No web browser could be opened. Open this address in a browser:\r\n"
                                 "https://example.org/x?a=1"});
    // A link that has its program, and one the program never hands on, say nothing.
    shown.clear();
    ClickElement("mail");
    ClickElement("ftp");
    testsupport::ProcessEventsFor(1000);
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    // Only mailto reached a handler; ftp went nowhere.
    EXPECT_EQ(Catcher.Urls, QList<QUrl>{QUrl("mailto:a@example.org")});
}

TEST_F(NoteFrameTest, ScrollPositionIsSavedOnReleaseAndRestoredOnTheNextLoad)
{
    // Without this setting the frame would not save the scroll position.
    Form->Config().scrollPosSave = true;
    MakeFrame([](TTavroEvernoteItem &) { return QString("<html><body style='height:4000px'>tall</body></html>"); });
    auto item = MakeItem("0a1b2c3d-1111-2222-3333-444455556666", "Alpha");
    Frame->LoadEvernoteItem(item.get(), false);
    ASSERT_TRUE(WaitLoaded());
    qint32 x = -1, y = -1;
    // The position is read asynchronously from the page, so this polls until a value comes back.
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return Frame->GetWebViewScrollPos(x, y); }));
    EXPECT_EQ(y, 0);
    Frame->SetWebViewScrollPos(0, 250);
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return Frame->GetWebViewScrollPos(x, y) && y == 250; }));
    const QString scrollPath = Frame->EvernoteItem()->ContentScrollPosPath();
    // Releasing the item writes its scroll position as JSON to the content folder, checked byte
    // for byte below.
    Frame->FreeEvernoteItem();
    EXPECT_EQ(Frame->EvernoteItem(), nullptr);
    EXPECT_EQ(ReadFile(scrollPath), R"({"x":0,"y":250})");

    // The same item is loaded again, so the saved file is found and 250 is restored.
    Frame->LoadEvernoteItem(item.get(), false);
    ASSERT_TRUE(WaitLoaded(2));
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return Frame->GetWebViewScrollPos(x, y) && y == 250; }));
}

TEST_F(NoteFrameTest, MenuFollowsTheNoteAndWebLinkGoesToTheAccountsBrowser)
{
    MakeFrame([](TTavroEvernoteItem &) { return QString("<html><body>x</body></html>"); });
    // With no note loaded there is no web link to open.
    Frame->Menu()->popup(QPoint(0, 0));
    EXPECT_FALSE(NamedChild<QAction>(*Frame, "popOpenWebLink")->isEnabled());
    Frame->Menu()->hide();

    const QString out = PathOf("args.txt");
    const QString browser = WriteFile("browser.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$OUT\"\n");
    QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetEnv("OUT", out.toUtf8());
    // The option string should split with quotes grouping "a b" into one argument, and %WEBLINK%
    // replaced by the note's web link; the two lines checked below show this.
    Account->OptionList() = {"browserPath=" + browser, "browserOption=--profile=\"a b\" %WEBLINK%"};

    auto item = MakeItem("0a1b2c3d-1111-2222-3333-444455556666", "Alpha", true);
    Frame->LoadEvernoteItem(item.get(), false);
    ASSERT_TRUE(WaitLoaded());
    EXPECT_FALSE(NamedChild<QLineEdit>(*Frame, "TitleEdit")->isEnabled())
        << "a note in the trash shows a disabled header";
    Frame->Menu()->popup(QPoint(0, 0));
    EXPECT_TRUE(NamedChild<QAction>(*Frame, "popOpenWebLink")->isEnabled());
    // For a note in the trash, the move-to-trash action is hidden and the restore action is shown.
    EXPECT_FALSE(NamedChild<QAction>(*Frame, "popMoveTrash")->isVisible());
    EXPECT_TRUE(NamedChild<QAction>(*Frame, "popRestoreTrash")->isVisible());
    EXPECT_FALSE(NamedChild<QAction>(*Frame, "popSourceUrlOpen")->isEnabled());
    Frame->Menu()->hide();

    NamedChild<QAction>(*Frame, "popOpenWebLink")->trigger();
    // The browser starts as a separate process, so this waits for its output file to be written.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return QFileInfo(out).size() > 0; }, 5000));
    const QStringList args = QString::fromUtf8(ReadFile(out)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0], "--profile=a b");
    EXPECT_EQ(args[1], Frame->EvernoteItem()->WebLink());
}


TEST_F(NoteFrameTest, NoteThatFailsToLoadShowsTheEmptyPage)
{
    // The frame falls back to this page, so it is written before any load.
    const QString none = Form->NoneHtmlPath();
    QDir().mkpath(QFileInfo(none).absolutePath());
    {
        QFile f(none);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body id='none'>none</body></html>");
    }
    bool fail = false;
    MakeFrame([&](TTavroEvernoteItem &) { return fail ? QString() : QString("<html><body>note</body></html>"); });
    // The fallback needs the web view to exist first, so the test waits for it.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Frame->WebViewCreated(); }));
    auto item = MakeItem("0a1b2c3d-1111-2222-3333-444455556666", "Alpha");
    Frame->LoadEvernoteItem(item.get(), false);
    ASSERT_TRUE(WaitLoaded());
    ASSERT_NE(Frame->Browser()->url(), QUrl::fromLocalFile(none));

    // The previous note's page does not stay, nor is a new tab left blank.
    fail = true;
    Frame->LoadEvernoteItem(Frame->EvernoteItem(), true);
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return Frame->Browser()->url() == QUrl::fromLocalFile(none); }));
    // The fallback counts as a successful load, so the total reaches two.
    EXPECT_TRUE(WaitLoaded(2));
}

#include "NoteFrameTest.moc"
