// Note view frames with pages built from the fake service: the note item fetches the
// content and resources into its caches, renders the program's template, and the
// frame shows the page headless.
#include "app/ContentFiles.h"
#include "app/GuiMainForm.h"
#include "app/notes/NoteForm.h"
#include "app/notes/NoteFrame.h"
#include "app/notes/NotePageControl.h"
#include "app/notes/NoteTabs.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "foundation/CommonLib.h"
#include "PageAttack.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"
#include "support/MessageBoxCloser.h"
#include "support/NamedChild.h"

#include <FakeEvernote.h>
#include <FakeSampleData.h>
#include <NoteStore.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <sys/stat.h>

using namespace std::chrono_literals;
namespace edam = evernote::edam;

namespace {

using testsupport::NamedChild;
using testsupport::ProcessEventsFor;
using testsupport::ProcessEventsUntil;

// What would have gone to the desktop.
class TDesktopCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void open(const QUrl &AUrl) { Urls << AUrl; }
};

// While it lives, answers every message box that shows with Enter, as a user who presses
// it out of habit does, and remembers its text.
class TEnterPresser {
public:
    TEnterPresser()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                Texts << box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        FTimer.start(20);
    }
    QStringList Texts;

private:
    QTimer FTimer;
};


} // namespace

class NoteFrameServiceTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();

        const auto accounts = FillSampleData(Fake);
        Ada = accounts.at(0);
        Inbox = Fake.AddNotebook(Ada.UserId, "Hostile");
        ASSERT_TRUE(Fake.Start());

        TMainFormOptions options;
        options.Arguments = {"/NA"};
        options.ProgramDir = PathOf("program");
        options.WorkerStopBound = 2000ms;
        Form = std::make_unique<TGuiMainForm>(options);
        Form->resize(1100, 800);
        Form->show();

        // The account's data folder as the program lays it out: the shipped template, and
        // the default content (page script, styles) the pages load from three folders up.
        const QString data = PathOf("account");
        const QString shipped = QStringLiteral(SORVANEL_TEST_DATA "/../../resources");
        QDir().mkpath(data);
        ASSERT_TRUE(QFile::copy(shipped + "/base.html", JoinPathParts({data, QStringLiteral("base.html")})));
        ASSERT_GT(contentfiles::CopyNewerFiles(shipped + "/contentDefault", data), 0);
        contentfiles::CopyNewerFiles(shipped + "/contentDefault/theme", data + "/theme");
        Account = std::make_shared<TTavroEvernote>(QString::fromStdString(Ada.Token),
                                                   QString::fromStdString(Fake.NoteStoreUrl(Ada.Shard)), data);
        Account->SetUseEvernoteCache(false);
        ASSERT_TRUE(Account->Authentication(false));

        for (const char *scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &Catcher, "open");
    }

    void TearDown() override
    {
        for (const char *scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        Frame.reset();
        Form.reset();
        Account.reset();
        ConfigFolderTest::TearDown();
    }

    // The note item for a search result, as the result list makes it.
    std::unique_ptr<TTavroEvernoteItem> ItemFor(const std::string &AGuid)
    {
        const auto stored = Fake.FindNote(AGuid);
        EXPECT_TRUE(stored.has_value());
        auto metadata = std::make_shared<edam::NoteMetadata>();
        metadata->__set_guid(AGuid);
        metadata->__set_title(stored->title);
        metadata->__set_notebookGuid(stored->notebookGuid);
        metadata->__set_updateSequenceNum(stored->updateSequenceNum);
        return std::make_unique<TTavroEvernoteItem>(Account.get(), INoteMetadata(metadata));
    }

    std::string SampleNoteWithImage()
    {
        TNoteStoreClient store(QString::fromStdString(Fake.NoteStoreUrl(Ada.Shard)));
        edam::NotesMetadataResultSpec spec;
        spec.__set_includeTitle(true);
        edam::NotesMetadataList list;
        edam::NoteFilter filter;
        filter.__set_words("garden");
        store->findNotesMetadata(list, Ada.Token, filter, 0, 250, spec);
        for (const auto &m : list.notes)
            if (m.title == "Sample garden 1")
                return m.guid;
        ADD_FAILURE() << "no sample note with an image";
        return {};
    }

    void MakeFrame()
    {
        Frame = std::make_unique<TNoteFrame>(Form->NoteFrameHost());
        Frame->resize(800, 600);
        Frame->show();
        QObject::connect(Frame.get(), &TNoteFrame::PageLoaded, [this](bool AOk) { Loads << AOk; });
    }

    // Makes the frame and shows the note in it; its page once loaded, null when none came.
    QWebEnginePage *ShowNote(const std::string &AGuid)
    {
        MakeFrame();
        auto item = ItemFor(AGuid);
        Frame->LoadEvernoteItem(item.get(), false);
        if (!ProcessEventsUntil([&] { return Loads.contains(true); }))
            return nullptr;
        return Frame->Browser()->page();
    }

    QVariant RunInPage(QWebEnginePage *APage, const QString &AScript)
    {
        QVariant result;
        bool done = false;
        APage->runJavaScript(AScript, QWebEngineScript::MainWorld, [&](const QVariant &AValue) {
            result = AValue;
            done = true;
        });
        EXPECT_TRUE(ProcessEventsUntil([&] { return done; }));
        return result;
    }

    // A real mouse click in the middle of the first page element the selector finds.
    void ClickElement(TNoteFrame *AFrame, const QString &ASelector)
    {
        const QVariantList xy = RunInPage(AFrame->Browser()->page(),
                                          "(function(){var r=document.querySelector(\"" + ASelector +
                                              "\").getBoundingClientRect();"
                                              "return [r.left + r.width/2, r.top + r.height/2];})()")
                                    .toList();
        ASSERT_EQ(xy.size(), 2) << ASelector.toStdString();
        const QPointF at(xy[0].toDouble(), xy[1].toDouble());
        QWidget *target = AFrame->Browser()->focusProxy();
        ASSERT_NE(target, nullptr);
        const QPointF global = target->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }

    int PageScrollY(TNoteFrame *AFrame)
    {
        return RunInPage(AFrame->Browser()->page(), QStringLiteral("window.scrollY")).toInt();
    }

    TFakeEvernote Fake;
    TSampleAccount Ada;
    std::string Inbox;
    std::unique_ptr<TGuiMainForm> Form;
    std::shared_ptr<TTavroEvernote> Account;
    std::unique_ptr<TNoteFrame> Frame;
    TDesktopCatcher Catcher;
    QList<bool> Loads;
};

TEST_F(NoteFrameServiceTest, SandboxNoteRendersWithItsImagesFromTheCache)
{
    const std::string guid = SampleNoteWithImage();
    const auto stored = Fake.FindNote(guid);
    ASSERT_TRUE(stored && !stored->resources.empty());
    MakeFrame();
    auto item = ItemFor(guid);
    Frame->LoadEvernoteItem(item.get(), false);
    item.reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Loads.contains(true); })) << "no page";
    EXPECT_EQ(Frame->Title(), QString::fromStdString(stored->title));
    EXPECT_EQ(NamedChild<QLineEdit>(*Frame, "AccountEdit")->text(), QStringLiteral("ada"));
    EXPECT_EQ(NamedChild<QLineEdit>(*Frame, "NotebookEdit")->text(), QStringLiteral("Inbox"));

    // Every resource body lies in the note's resource folder under its MD5 name.
    const QString resourceDir = Frame->EvernoteItem()->ResourceCacheDir();
    QImage picture;
    for (const auto &r : stored->resources) {
        const QString hash = QString::fromLatin1(QByteArray::fromStdString(TFakeEvernote::Md5(r.data.body)).toHex());
        QFile file(JoinPathParts({resourceDir, hash}));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << r.mime;
        EXPECT_EQ(file.readAll(), QByteArray::fromStdString(r.data.body));
        if (r.mime == "image/png")
            picture.load(file.fileName(), "PNG");
    }
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return RunInPage(Frame->Browser()->page(),
                         QStringLiteral("(function(){var i=document.querySelector('img');"
                                        "return !!i && i.complete && i.naturalWidth > 0;})()"))
            .toBool();
    })) << "the image did not load";

    // The picture is drawn: its fill colour covers a good part of the frame. A loaded image
    // reaches the screen a frame or more later, and later still on a busy machine: the frame
    // is taken again until it shows the picture.
    const QColor fill = picture.pixelColor(150, 10);
    QImage shot;
    int filled = 0;
    QElapsedTimer sinceGrab;
    ProcessEventsUntil([&] {
        // A grab and its count take a while: between them the page has time to draw.
        if (sinceGrab.isValid() && sinceGrab.elapsed() < 100)
            return false;
        sinceGrab.start();
        shot = Frame->grab().toImage();
        filled = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                filled += shot.pixelColor(x, y) == fill;
        return filled > 160 * 100 / 2;
    });
    shot.save(PathOf("sandbox-note.png"));
    if (qEnvironmentVariableIsSet("SORVANEL_SHOT_DIR"))
        shot.save(qEnvironmentVariable("SORVANEL_SHOT_DIR") + "/sandbox-note.png");
    EXPECT_GT(filled, 160 * 100 / 2) << "the note's image was not drawn";

    // The same note shown again comes from the caches without a service call.
    const int calls = Fake.CallCount();
    auto again = ItemFor(guid);
    Frame->LoadEvernoteItem(again.get(), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Loads.count(true) >= 2; }));
    EXPECT_EQ(Fake.CallCount(), calls);
    EXPECT_TRUE(Catcher.Urls.isEmpty());
}

TEST_F(NoteFrameServiceTest, HostileNoteRunsNothingAndWritesOnlyInItsFolder)
{
    auto attachment = TFakeEvernote::MakeResource("text/plain", "attached\n", "../../evil.txt", true);
    const std::string body = "<div onload=\"window.__ran='onload'\" onclick=\"window.__ran='onclick'\">hostile</div>"
                             "<script>window.__ran='script';</script>"
                             "<img src=\"x\" onerror=\"window.__ran='onerror'\"/>"
                             "<p><a id=\"js\" href=\"javascript:window.__ran='link'\">js link</a></p>"
                             "<iframe src=\"https://example.org/\"></iframe>"
                             "<p>" + TFakeEvernote::MediaTag(attachment) + "</p>";
    auto note = TFakeEvernote::MakeNote("Hostile", body, Inbox);
    note.__set_resources({attachment});
    const std::string guid = Fake.AddNote(Ada.UserId, note);

    QWebEnginePage *page = ShowNote(guid);
    ASSERT_NE(page, nullptr) << "no page";
    const QUrl shown = Frame->Browser()->url();
    ASSERT_TRUE(ProcessEventsUntil([&] { return RunInPage(page, "!!document.getElementById('js')").toBool(); }));

    EXPECT_EQ(RunInPage(page, "String(window.__ran)").toString(), QStringLiteral("undefined"));
    EXPECT_EQ(RunInPage(page, "document.body.querySelectorAll('script,iframe,object,embed,"
                              "[onload],[onclick],[onerror]').length")
                  .toInt(),
              0);

    ClickElement(Frame.get(), QStringLiteral("#js"));
    ProcessEventsFor(500);
    EXPECT_EQ(RunInPage(page, "String(window.__ran)").toString(), QStringLiteral("undefined"));
    EXPECT_EQ(Frame->Browser()->url(), shown);
    EXPECT_TRUE(Catcher.Urls.isEmpty());

    // The attachment opens as a read-only copy under a plain name, in the "open" folder
    // inside its resource folder, apart from the bodies.
    ASSERT_TRUE(ProcessEventsUntil([&] { return RunInPage(page, "!!document.querySelector(\"a[href$='?open']\")").toBool(); }));
    ClickElement(Frame.get(), QStringLiteral("a[href$='?open']"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Catcher.Urls.isEmpty(); }, 5000)) << "the attachment did not open";
    ASSERT_EQ(Catcher.Urls.size(), 1);
    const QFileInfo opened(Catcher.Urls[0].toLocalFile());
    const QString resourceDir = Frame->EvernoteItem()->ResourceCacheDir();
    EXPECT_EQ(QDir::cleanPath(opened.absolutePath()), QDir::cleanPath(resourceDir + "/open"));
    EXPECT_EQ(opened.fileName(), QStringLiteral("evil.txt"));
    EXPECT_FALSE(opened.permissions().testFlag(QFile::WriteOwner));
    for (const QString &outside : {resourceDir + "/../evil.txt", resourceDir + "/../../evil.txt"})
        EXPECT_FALSE(QFileInfo::exists(outside)) << outside.toStdString();
    EXPECT_EQ(Frame->Browser()->url(), shown);
}

TEST_F(NoteFrameServiceTest, AnAttachmentThatCanStartAProgramOpensOnlyWhenTheUserAgrees)
{
    // A desktop entry the sender declared as plain text: its name and content tell.
    auto launcher = TFakeEvernote::MakeResource("text/plain", "[Desktop Entry]\nType=Application\nName=Run\n"
                                                "Exec=sh -c 'touch /tmp/sorvanel-ran'\n",
                                                "run.desktop", true);
    // Kinds that only their name, their first bytes or their declared type give away.
    auto batch = TFakeEvernote::MakeResource("application/octet-stream", "@echo off\r\n", "setup.bat", true);
    auto link = TFakeEvernote::MakeResource(
        "text/plain",
        std::string("\x4c\0\0\0\x01\x14\x02\0\0\0\0\0\xc0\0\0\0\0\0\0\x46", 20) + std::string(56, '\0'),
        "readme.txt", true);
    auto declared = TFakeEvernote::MakeResource("application/x-desktop; charset=utf-8", "plain words\n", "entry",
                                                true);
    auto letter = TFakeEvernote::MakeResource("application/pdf", "%PDF-1.4\n%\xe2\xe3\n", "letter.pdf", true);
    std::string body;
    for (const auto *r : {&launcher, &batch, &link, &declared, &letter})
        body += "<p>" + TFakeEvernote::MediaTag(*r) + "</p>";
    auto note = TFakeEvernote::MakeNote("Launchers", body, Inbox);
    note.__set_resources({launcher, batch, link, declared, letter});
    const std::string guid = Fake.AddNote(Ada.UserId, note);
    QWebEnginePage *page = ShowNote(guid);
    ASSERT_NE(page, nullptr) << "no page";
    const auto openLink = [](const edam::Resource &AResource) {
        return QStringLiteral("a.sorvanel-attachment-open[href$='%1?open']")
            .arg(QString::fromLatin1(QByteArray::fromStdString(TFakeEvernote::Md5(AResource.data.body)).toHex()));
    };
    const QString launcherOpen = openLink(launcher);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return RunInPage(page, "document.querySelectorAll('a.sorvanel-attachment-open').length == 5").toBool();
    }));

    // Asked with the name and the type; Enter, pressed out of habit, opens nothing.
    const QString resourceDir = Frame->EvernoteItem()->ResourceCacheDir();
    const struct {
        const edam::Resource *Resource;
        QString Name;
        QString Mime;
    } launchers[] = {
        {&launcher, "run.desktop", "application/x-desktop"},
        {&batch, "setup.bat", "application/x-bat"},
        {&link, "readme.txt", "application/x-ms-shortcut"},
        {&declared, "entry", "application/x-desktop"},
    };
    for (const auto &l : launchers) {
        SCOPED_TRACE(l.Name.toStdString());
        TEnterPresser enter;
        ClickElement(Frame.get(), openLink(*l.Resource));
        ASSERT_TRUE(ProcessEventsUntil([&] { return !enter.Texts.isEmpty(); }, 5000)) << "nothing was asked";
        ProcessEventsFor(300);
        ASSERT_EQ(enter.Texts.size(), 1);
        EXPECT_TRUE(enter.Texts[0].contains("\"" + l.Name + "\"")) << enter.Texts[0].toStdString();
        EXPECT_TRUE(enter.Texts[0].contains(l.Mime)) << enter.Texts[0].toStdString();
        EXPECT_TRUE(Catcher.Urls.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(resourceDir + "/open/" + l.Name));
    }

    // As plain text; No opens nothing.
    {
        testsupport::TBoxCloser no(QMessageBox::No);
        ClickElement(Frame.get(), launcherOpen);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !no.Texts.isEmpty(); }, 5000)) << "nothing was asked";
        ProcessEventsFor(300);
        ASSERT_EQ(no.Texts.size(), 1);
        EXPECT_TRUE(no.Texts[0].contains(QStringLiteral("\"run.desktop\""))) << no.Texts[0].toStdString();
        EXPECT_TRUE(no.Texts[0].contains(QStringLiteral("application/x-desktop"))) << no.Texts[0].toStdString();
        EXPECT_TRUE(no.PlainTexts[0]);
    }
    EXPECT_TRUE(Catcher.Urls.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(resourceDir + "/open/run.desktop"));

    // Yes hands it to the desktop.
    {
        testsupport::TBoxCloser yes(QMessageBox::Yes);
        ClickElement(Frame.get(), launcherOpen);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !Catcher.Urls.isEmpty(); }, 5000)) << "it did not open";
        EXPECT_EQ(yes.Texts.size(), 1);
    }
    ASSERT_EQ(Catcher.Urls.size(), 1);
    EXPECT_EQ(QFileInfo(Catcher.Urls[0].toLocalFile()).fileName(), QStringLiteral("run.desktop"));

    // Any other attachment opens without a question.
    Catcher.Urls.clear();
    {
        testsupport::TBoxCloser none;
        ClickElement(Frame.get(), openLink(letter));
        ASSERT_TRUE(ProcessEventsUntil([&] { return !Catcher.Urls.isEmpty(); }, 5000)) << "the letter did not open";
        EXPECT_TRUE(none.Texts.isEmpty());
    }
    EXPECT_EQ(QFileInfo(Catcher.Urls[0].toLocalFile()).fileName(), QStringLiteral("letter.pdf"));
}

// A body that is not a regular file in the cache is neither opened nor saved, and the
// click says why in the main window's status line.
TEST_F(NoteFrameServiceTest, ACachedAttachmentReplacedByALinkIsNeitherOpenedNorSavedAndSaysWhy)
{
    auto letter = TFakeEvernote::MakeResource("application/pdf", "%PDF-1.4\nletter\n", "letter.pdf", true);
    auto note = TFakeEvernote::MakeNote("Linked away", "<p>" + TFakeEvernote::MediaTag(letter) + "</p>", Inbox);
    note.__set_resources({letter});
    const std::string guid = Fake.AddNote(Ada.UserId, note);
    QWebEnginePage *page = ShowNote(guid);
    ASSERT_NE(page, nullptr) << "no page";
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return RunInPage(page, "!!document.querySelector('.sorvanel-attachment-save')").toBool(); }));

    // Someone with write access to the cache puts a link to a private file in the body's place.
    const QString hash = QString::fromLatin1(QByteArray::fromStdString(TFakeEvernote::Md5(letter.data.body)).toHex());
    const QString cached = JoinPathParts({Frame->EvernoteItem()->ResourceCacheDir(), hash});
    const QString secret = WriteFile("private/secret.txt", "private words");
    ASSERT_TRUE(QFile::remove(cached));
    ASSERT_TRUE(QFile::link(secret, cached));

    int asked = 0;
    const QString target = PathOf("saved/letter.pdf");
    QDir().mkpath(PathOf("saved"));
    Frame->ChooseSaveFile = [&](const QString &) {
        ++asked;
        return target;
    };
    testsupport::TBoxCloser boxes;
    const auto saysWhy = [&](const char *AReason) {
        return ProcessEventsUntil(
            [&] {
                const QString status = Form->StatusText(2);
                return status.contains(QStringLiteral("\"letter.pdf\"")) && status.contains(QLatin1String(AReason));
            },
            5000);
    };
    for (const char *link : {".sorvanel-attachment-open", ".sorvanel-attachment-save"}) {
        Form->StatusInfo(QString(), 0, 2);
        ClickElement(Frame.get(), QString::fromLatin1(link));
        EXPECT_TRUE(saysWhy("symbolic link")) << link << ": " << Form->StatusText(2).toStdString();
    }
    EXPECT_TRUE(Catcher.Urls.isEmpty());
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(JoinPathParts({Frame->EvernoteItem()->ResourceCacheDir(), "open", "letter.pdf"})));

    // A pipe in its place: read by nobody, and said so.
    ASSERT_TRUE(QFile::remove(cached));
    ASSERT_EQ(::mkfifo(QFile::encodeName(cached).constData(), 0600), 0);
    Form->StatusInfo(QString(), 0, 2);
    ClickElement(Frame.get(), QStringLiteral(".sorvanel-attachment-open"));
    EXPECT_TRUE(saysWhy("not a regular file")) << Form->StatusText(2).toStdString();
    EXPECT_TRUE(Catcher.Urls.isEmpty());
    EXPECT_TRUE(boxes.Texts.isEmpty());
}

// A page's script tries what a hostile note would: follow a link to the note's cached
// raw content, and read it, the account list, a system file and a folder listing. In a
// tab and again in a note window, nothing is reached.
// Whoever made the note wrote its source address; the desktop gets it only when a clicked
// link would go there too, and otherwise the status bar says why nothing opened.
TEST_F(NoteFrameServiceTest, SourceUrlGoesToTheDesktopOnlyAsAWebOrMailAddress)
{
    for (const char *scheme : {"ftp", "smb"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &Catcher, "open");
    // A bare name would be looked for in the working folder: one lies there.
    WriteFile("work/evil.sh", "#!/bin/sh\n");
    const QString working = QDir::currentPath();
    const auto restore = qScopeGuard([&] {
        QDir::setCurrent(working);
        for (const char *scheme : {"ftp", "smb"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    });
    ASSERT_TRUE(QDir::setCurrent(PathOf("work")));

    struct TCase {
        const char *Source;
        const char *Opened; // what the desktop gets, none when nothing goes
        const char *Why;    // part of the status text when nothing goes
    };
    const TCase cases[] = {
        {"https://example.org/clip?id=1", "https://example.org/clip?id=1", nullptr},
        {"http://example.org/", "http://example.org/", nullptr},
        {"mailto:a@example.org?subject=Hi", "mailto:a@example.org?subject=Hi", nullptr},
        {"file:///bin/sh", nullptr, "local file"},
        {"file:///etc/passwd", nullptr, "local file"},
        {"/bin/sh", nullptr, "local file"},
        {"evil.sh", nullptr, "local file"},
        {"mailto:a@example.org?attach=/etc/passwd", nullptr, "file to attach"},
        {"mailto:a@example.org?Attachment=%2Fetc%2Fpasswd", nullptr, "file to attach"},
        {"ftp://example.org/x", nullptr, "only web"},
        {"smb://host/share/run.exe", nullptr, "only web"},
    };
    MakeFrame();
    int loads = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Source);
        auto note = TFakeEvernote::MakeNote("Clipped", "<p>clipped</p>", Inbox);
        edam::NoteAttributes attributes;
        attributes.__set_sourceURL(c.Source);
        note.__set_attributes(attributes);
        auto item = ItemFor(Fake.AddNote(Ada.UserId, note));
        Frame->LoadEvernoteItem(item.get(), false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return Loads.count(true) > loads; }));
        ++loads;
        Catcher.Urls.clear();
        Form->StatusInfo(QString(), 0, 2);
        QAction *open = Frame->MenuAction("popSourceUrlOpen");
        ASSERT_TRUE(open && open->isEnabled());
        open->trigger();
        ProcessEventsFor(200);
        const QString status = Form->StatusText(2);
        if (c.Opened) {
            EXPECT_EQ(Catcher.Urls, QList<QUrl>{QUrl(QString::fromUtf8(c.Opened))});
            EXPECT_TRUE(status.isEmpty()) << status.toStdString();
        } else {
            EXPECT_TRUE(Catcher.Urls.isEmpty()) << Catcher.Urls.value(0).toString().toStdString();
            EXPECT_TRUE(status.startsWith("The source url was not opened") && status.contains(c.Why))
                << status.toStdString();
        }
        // Copying the address is left as it was.
        Frame->MenuAction("popSourceUrlCopy")->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.Source));
    }
}

TEST_F(NoteFrameServiceTest, PageInTabAndWindowReachesNoOtherLocalFile)
{
    const std::string guid =
        Fake.AddNote(Ada.UserId, TFakeEvernote::MakeNote("Plain", "<p>plain</p>", Inbox));
    WriteFile("config/Dralmoxen/Sorvanel/accounts.json", "{\"accounts\":[{\"token\":\"secret\"}]}");
    TNoteTabs *tabs = Form->NoteTabs();
    tabs->AddTabsheet();
    auto *frame = dynamic_cast<TNoteFrame *>(tabs->NoteFrameByTab(tabs->AddTabsheet()));
    ASSERT_NE(frame, nullptr);
    const QPointer<TNoteFrame> alive(frame);
    int loads = 0;
    QObject::connect(frame, &TNoteFrame::PageLoaded, [&](bool AOk) { loads += AOk; });
    auto item = ItemFor(guid);
    frame->LoadEvernoteItem(item.get(), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return loads > 0; })) << "no page";
    const QString contentXml = JoinPathParts({frame->EvernoteItem()->ContentCacheDir(), "content.xml"});
    ASSERT_TRUE(QFileInfo(contentXml).isFile());
    const QStringList files{contentXml, PathOf("config/Dralmoxen/Sorvanel/accounts.json"), "/etc/hostname",
                            PathOf("config/Dralmoxen/Sorvanel")};

    for (const char *where : {"tab", "window"}) {
        if (QString(where) == "window") {
            NamedChild<QToolButton>(*frame, "SpeedButtonFormTab")->click();
            ASSERT_TRUE(ProcessEventsUntil([&] { return alive && tabs->NoteFormOf(frame) != nullptr; }));
        }
        const QString shown = frame->Browser()->url().toString();
        const testsupport::TPageAttackResult result =
            testsupport::AttackShownPage(frame->Browser(), contentXml, files);
        ASSERT_TRUE(result.Ran) << where;
        EXPECT_EQ(result.UrlAfterClick.toStdString(), shown.toStdString()) << where;
        EXPECT_TRUE(result.Reads.isEmpty()) << where << ": " << result.Reads.join(", ").toStdString();
    }
    EXPECT_TRUE(Catcher.Urls.isEmpty());
}

TEST_F(NoteFrameServiceTest, FramesMoveBetweenTabAndWindowKeepingTheScrollPosition)
{
    std::string body = "<h1>Long</h1>";
    for (int i = 0; i < 200; ++i)
        body += "<p>line " + std::to_string(i) + "</p>";
    const std::string guid = Fake.AddNote(Ada.UserId, TFakeEvernote::MakeNote("Long note", body, Inbox));

    TNoteTabs *tabs = Form->NoteTabs();
    tabs->AddTabsheet(); // the main window's first, empty tab
    auto *frame = dynamic_cast<TNoteFrame *>(tabs->NoteFrameByTab(tabs->AddTabsheet()));
    ASSERT_NE(frame, nullptr) << "the main window does not make real frames";
    const QPointer<TNoteFrame> alive(frame);
    int loads = 0;
    QObject::connect(frame, &TNoteFrame::PageLoaded, [&](bool AOk) { loads += AOk; });
    auto item = ItemFor(guid);
    frame->LoadEvernoteItem(item.get(), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return loads > 0; })) << "no page";
    EXPECT_EQ(tabs->NotePageControl()->tabText(tabs->NotePageControl()->currentIndex()), QStringLiteral("Long note"));

    frame->SetWebViewScrollPos(0, 300);
    qint32 x = -1, y = -1;
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->GetWebViewScrollPos(x, y) && y == 300; }));

    // "Window - Tab" in a tab: the frame moves into a note window of its own.
    NamedChild<QToolButton>(*frame, "SpeedButtonFormTab")->click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return alive && tabs->NoteFormOf(frame) != nullptr; })) << "not moved to a window";
    TNoteForm *form = tabs->NoteFormOf(frame);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Long note"));
    EXPECT_EQ(tabs->TabSheetOf(frame), nullptr);
    EXPECT_TRUE(ProcessEventsUntil([&] { return PageScrollY(frame) == 300; })) << "scroll position lost in the window";
    EXPECT_EQ(loads, 1) << "the page was loaded again";

    // And back: the frame is in a tab again with its title and position.
    NamedChild<QToolButton>(*frame, "SpeedButtonFormTab")->click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return alive && tabs->TabSheetOf(frame) != nullptr; })) << "not moved to a tab";
    EXPECT_EQ(tabs->NoteFormOf(frame), nullptr);
    EXPECT_EQ(tabs->NotePageControl()->tabText(tabs->NotePageControl()->indexOf(tabs->TabSheetOf(frame))),
              QStringLiteral("Long note"));
    EXPECT_TRUE(ProcessEventsUntil([&] { return PageScrollY(frame) == 300; })) << "scroll position lost in the tab";
    EXPECT_TRUE(ProcessEventsUntil([&] { return tabs->NoteForms().isEmpty(); }));

    // "Close" on a tab with another beside it frees the frame.
    const int count = tabs->NotePageControl()->count();
    NamedChild<QToolButton>(*frame, "SpeedButtonClose")->click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !alive; })) << "the frame was not closed";
    EXPECT_EQ(tabs->NotePageControl()->count(), count - 1);
}


TEST_F(NoteFrameServiceTest, MoveToTrashAndRestoreChangeTheNoteAndItsMenu)
{
    const std::string guid = Fake.AddNote(Ada.UserId, TFakeEvernote::MakeNote("Trash me", "<p>bye</p>", Inbox));
    MakeFrame();
    auto item = ItemFor(guid);
    Frame->LoadEvernoteItem(item.get(), false);
    item.reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Loads.contains(true); })) << "no page";
    ASSERT_TRUE(NamedChild<QAction>(*Frame, "popMoveTrash")->isEnabled());

    // Every question is answered Yes; a warning would be counted.
    QStringList warnings;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (QAbstractButton *yes = box->button(QMessageBox::Yes))
            yes->click();
        else {
            warnings << box->text();
            box->accept();
        }
    });
    answer.start(20);

    const int loads = Loads.size();
    NamedChild<QAction>(*Frame, "popMoveTrash")->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Loads.size() > loads && !Frame->NoteBusy(); })) << "not reloaded";
    EXPECT_FALSE(Fake.FindNote(guid)->active);
    EXPECT_TRUE(Frame->EvernoteItem()->IsDeleted());
    EXPECT_FALSE(NamedChild<QAction>(*Frame, "popMoveTrash")->isEnabled());
    EXPECT_TRUE(NamedChild<QAction>(*Frame, "popRestoreTrash")->isEnabled());
    EXPECT_FALSE(NamedChild<QLineEdit>(*Frame, "TitleEdit")->isEnabled());

    // The second change reads the state the first one left.
    const int reloads = Loads.size();
    NamedChild<QAction>(*Frame, "popRestoreTrash")->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Loads.size() > reloads && !Frame->NoteBusy(); })) << "not reloaded";
    EXPECT_TRUE(Fake.FindNote(guid)->active);
    EXPECT_FALSE(Frame->EvernoteItem()->IsDeleted());
    EXPECT_TRUE(NamedChild<QAction>(*Frame, "popMoveTrash")->isEnabled());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('|').toStdString();
}

TEST_F(NoteFrameServiceTest, NoteWindowItemsRunTheRealFramesCommands)
{
    const std::string guid = Fake.AddNote(Ada.UserId, TFakeEvernote::MakeNote("Windowed", "<p>w</p>", Inbox));
    TNoteTabs *tabs = Form->NoteTabs();
    tabs->AddTabsheet();
    auto *frame = dynamic_cast<TNoteFrame *>(tabs->NoteFrameByTab(tabs->AddTabsheet()));
    ASSERT_NE(frame, nullptr);
    int loads = 0;
    QObject::connect(frame, &TNoteFrame::PageLoaded, [&](bool AOk) { loads += AOk; });
    auto item = ItemFor(guid);
    frame->LoadEvernoteItem(item.get(), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return loads > 0; })) << "no page";
    NamedChild<QToolButton>(*frame, "SpeedButtonFormTab")->click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return tabs->NoteFormOf(frame) != nullptr; })) << "not moved to a window";
    TNoteForm *form = tabs->NoteFormOf(frame);
    const QString appLink = frame->EvernoteItem()->AppLink();
    ASSERT_TRUE(appLink.contains(QString::fromStdString(guid))) << appLink.toStdString();

    QApplication::clipboard()->clear();
    NamedChild<QAction>(*form, "ActCopyAppLink")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), appLink);

    QDesktopServices::setUrlHandler(QStringLiteral("evernote"), &Catcher, "open");
    NamedChild<QAction>(*form, "ActOpenAppLink")->trigger();
    // The desktop's handler is started from the event loop.
    ProcessEventsUntil([&] { return !Catcher.Urls.isEmpty(); }, 3000);
    QDesktopServices::unsetUrlHandler(QStringLiteral("evernote"));
    ASSERT_EQ(Catcher.Urls.size(), 1);
    EXPECT_EQ(Catcher.Urls[0].toString(), appLink);
}

#include "NoteFrameServiceTest.moc"

TEST_F(NoteFrameServiceTest, CheckedAndOpenToDosAreDrawnClearlyInTheLightAndDarkStyles)
{
    const std::string guid = Fake.AddNote(
        Ada.UserId, TFakeEvernote::MakeNote("To-dos", "<div><en-todo checked=\"true\"/>done</div><div><en-todo/>open</div>",
                                            Inbox));
    MakeFrame();
    const QString data = PathOf("account");
    for (const QString &style : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(style.toStdString());
        {
            QFile theme(JoinPathParts({data, QStringLiteral("theme.js")}));
            ASSERT_TRUE(theme.open(QIODevice::WriteOnly | QIODevice::Truncate));
            theme.write(QStringLiteral("var themes = [\"%1\"];\nvar themeIndex = 0;\n").arg(style).toUtf8());
        }
        const int loads = Loads.size();
        auto item = ItemFor(guid);
        Frame->LoadEvernoteItem(item.get(), true);
        ASSERT_TRUE(ProcessEventsUntil([&] { return Loads.size() > loads && Loads.last(); })) << "no page";
        QWebEnginePage *page = Frame->Browser()->page();
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return RunInPage(page, "document.querySelectorAll('input.sorvanel-todo').length === 2 && "
                                   "!!document.getElementById('sorvanel-theme') && "
                                   "getComputedStyle(document.querySelector('input.sorvanel-todo')).width === '15px'")
                .toBool();
        })) << "no to-dos or no style";
        ProcessEventsFor(300);
        const QVariantList boxes =
            RunInPage(page, "Array.from(document.querySelectorAll('input.sorvanel-todo')).map(function(b){"
                            "var r=b.getBoundingClientRect();return [r.left,r.top,r.width,r.height,b.checked];})")
                .toList();
        ASSERT_EQ(boxes.size(), 2);
        const QStringList colours =
            RunInPage(page, "[getComputedStyle(document.body).color, getComputedStyle(document.body).backgroundColor]")
                .toStringList();
        const QImage shot = Frame->grab().toImage();
        if (qEnvironmentVariableIsSet("SORVANEL_SHOT_DIR"))
            shot.save(qEnvironmentVariable("SORVANEL_SHOT_DIR") + "/todos-" + style + ".png");
        const QPoint origin = Frame->Browser()->mapTo(Frame.get(), QPoint(0, 0));
        const auto rectOf = [&](int AIndex) {
            const QVariantList b = boxes[AIndex].toList();
            return QRectF(b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble())
                .toAlignedRect()
                .translated(origin);
        };
        ASSERT_TRUE(boxes[0].toList()[4].toBool());
        ASSERT_FALSE(boxes[1].toList()[4].toBool());
        const auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
        };
        const auto share = [&](const QRect &ARect, const std::function<bool(const QColor &)> &AMatch) {
            int n = 0;
            for (int y = ARect.top(); y <= ARect.bottom(); ++y)
                for (int x = ARect.left(); x <= ARect.right(); ++x)
                    n += AMatch(shot.pixelColor(x, y));
            return double(n) / (ARect.width() * ARect.height());
        };
        const QColor green(0x2f, 0x7d, 0x63);
        const QRect ticked = rectOf(0);
        const QRect open = rectOf(1);
        // The ticked box is filled green with a white mark.
        EXPECT_GT(share(ticked, [&](const QColor &c) { return near(c, green); }), 0.5);
        EXPECT_GT(share(ticked, [&](const QColor &c) { return c.lightness() > 200; }), 0.05);
        // The open box: a frame in the text's full colour around the page's ground.
        const auto parse = [](const QString &ACss) {
            const QStringList parts = QString(ACss).remove("rgb(").remove(")").split(',');
            return QColor(parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt());
        };
        const QColor text = parse(colours.value(0));
        const QColor ground = parse(colours.value(1));
        ASSERT_FALSE(near(text, ground));
        EXPECT_GT(share(open, [&](const QColor &c) { return near(c, text); }), 0.3) << "the open box is faint";
        EXPECT_TRUE(near(shot.pixelColor(open.center()), ground));
        EXPECT_EQ(share(open, [&](const QColor &c) { return near(c, green); }), 0.0);
    }
}
