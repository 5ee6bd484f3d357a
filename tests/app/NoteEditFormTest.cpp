// The new-note editor against the fake service: the main window with two signed-in accounts
// from "accounts.json", editors opened as the menu, the tray and a later start open them,
// and posts that arrive, or fail and keep everything.
#include "app/GuiMainForm.h"
#include "app/HandOverText.h"
#include "app/HideForm.h"
#include "app/NoteCommandLine.h"
#include "app/NotebookTree.h"
#include "app/notes/ConversionProcess.h"
#include "app/notes/NoteEditForm.h"
#include "app/notes/NoteEditLines.h"
#include "app/notes/NoteEditMarkdownPreviewForm.h"
#include "evernote/Evernote.h"
#include "evernote/JsonFile.h"
#include "foundation/CommonLib.h"
#include "foundation/IniFile.h"
#include "widgets/WindowHelpers.h"
#include "support/Accelerators.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"
#include "support/NamedChild.h"
#include "support/Sanitizer.h"

#include <FakeEnml.h>
#include <FakeEvernote.h>
#include <NoteStore.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using namespace std::chrono_literals;
using testsupport::NamedChild;
using testsupport::ProcessEventsUntil;
namespace edam = evernote::edam;

namespace {

// Answers the next message box with the button of the given role and keeps its text.
class TMessageBoxAnswer : public QObject {
public:
    explicit TMessageBoxAnswer(QMessageBox::StandardButton AButton) : FButton(AButton)
    {
        FTimer.setInterval(20);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            Texts << box->text();
            if (QAbstractButton *button = box->button(FButton))
                button->click();
            else
                box->reject();
        });
        FTimer.start();
    }
    QStringList Texts;

private:
    QMessageBox::StandardButton FButton;
    QTimer FTimer;
};

// Closes every Markdown preview as it is shown, keeping the page it showed and the page's folder.
class TShownPages {
public:
    TShownPages()
    {
        FProbe.setInterval(20);
        QObject::connect(&FProbe, &QTimer::timeout, [this] {
            TNoteEditMarkdownPreviewForm *preview = ActiveMarkdownPreview();
            if (!preview || !preview->isVisible())
                return;
            Dir = QFileInfo(preview->HtmlFilePath).path();
            QFile page(preview->HtmlFilePath);
            Pages << (page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString());
            preview->close();
        });
        FProbe.start();
    }
    QStringList Pages;
    QString Dir;

private:
    QTimer FProbe;
};

// Workers held until released, as a slow one holds them: the work goes through the host's
// starter, which waits here first.
struct THeldConversions {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Released = false;
    std::atomic<int> Started{0};

    void Release()
    {
        {
            std::lock_guard lock(Lock);
            Released = true;
        }
        Changed.notify_all();
    }
};

// A starter whose work waits until the held work is released.
std::function<bool(TWorkerGroup::TWork)> HeldStarter(std::function<bool(TWorkerGroup::TWork)> AStart,
                                                     const std::shared_ptr<THeldConversions> &AHeld)
{
    return [AHeld, AStart](TWorkerGroup::TWork AWork) {
        ++AHeld->Started;
        return AStart([AHeld, AWork](std::stop_token AStop) {
            {
                std::unique_lock lock(AHeld->Lock);
                AHeld->Changed.wait(lock, [&] { return AHeld->Released; });
            }
            AWork(AStop);
        });
    };
}

// The converter process held before it converts, as a long conversion holds it: each start
// notes its process id, and converts once released. With RefusesFirst, the first conversion
// released ends without an answer, as a crashed one does.
struct THeldConverter {
    QTemporaryDir Dir;
    bool RefusesFirst = false;

    TConverterCommand Command() const
    {
        TConverterCommand command;
        command.Program = QStringLiteral("/bin/sh");
        const QString refuse = RefusesFirst
            ? QStringLiteral("if [ ! -e \"$0/refused\" ]; then : > \"$0/refused\"; exit 3; fi; ")
            : QString();
        command.Arguments = {QStringLiteral("-c"),
                             QStringLiteral("echo $$ >> \"$0/started\"; "
                                            "while [ ! -e \"$0/released\" ]; do sleep 0.02; done; ") +
                                 refuse + QStringLiteral("exec \"$@\""),
                             Dir.path(), QStringLiteral(SORVANEL_CONVERTER_PROGRAM)};
        return command;
    }
    void Release() const
    {
        QFile released(Dir.filePath("released"));
        ASSERT_TRUE(released.open(QIODevice::WriteOnly));
    }
    // The process ids of the converters started so far.
    QList<qint64> Started() const
    {
        QFile file(Dir.filePath("started"));
        QList<qint64> pids;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    pids << line.toLongLong();
        return pids;
    }
};

// The texts of the message boxes shown without waiting; they are closed.
QStringList CloseShownBoxes()
{
    QStringList texts;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && !box->isModal()) {
            texts << box->text();
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            box->close();
        }
    return texts;
}

TNoteEditHost HoldingConversions(TNoteEditHost AHost, const THeldConverter &AHeld)
{
    AHost.Converter = AHeld.Command();
    return AHost;
}

// True when the process is gone (reaped): a converter nobody waits for is killed.
bool ProcessGone(qint64 APid)
{
    return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(APid));
}

bool ConversionsDone()
{
    return ProcessEventsUntil([] { return TConversionProcess::Running() == 0; }, 30000);
}

} // namespace

class NoteEditFormTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();
        FPref = PrefDir();

        FAlice = FFake.AddUser("alice", "s1");
        FAliceToken = TFakeEvernote::MakeToken("s1", FAlice);
        FFake.AddToken(FAlice, FAliceToken);
        FInbox = FFake.AddNotebook(FAlice, "Inbox");
        FProjects = FFake.AddNotebook(FAlice, "Projects", "Work");
        FAlpha = FFake.AddTag(FAlice, "alpha");
        FFake.AddTag(FAlice, "Beta");
        FFake.AddTag(FAlice, "gamma");
        FFake.AddTag(FAlice, "delta");
        FBob = FFake.AddUser("bob", "s2");
        FBobToken = TFakeEvernote::MakeToken("s2", FBob);
        FFake.AddToken(FBob, FBobToken);
        FBobBook = FFake.AddNotebook(FBob, "Bob's book");
        ASSERT_TRUE(FFake.Start());

        TEvernoteAccountList list;
        for (const auto &[token, shard, id] :
             {std::tuple{FAliceToken, "s1", FAlice}, std::tuple{FBobToken, "s2", FBob}}) {
            TEvernoteAccount entry;
            entry.token = QString::fromStdString(token);
            entry.shard = shard;
            entry.storeUrl = QString::fromStdString(FFake.NoteStoreUrl(shard));
            entry.userid = id;
            entry.expiry = QDateTime::currentDateTime().addDays(1);
            list.accounts.append(entry);
        }
        ASSERT_TRUE(SaveJsonRecord(FPref + "/accounts.json", list, TJsonFileKind::Secret));

        TMainFormOptions options;
        options.ProgramDir = QStringLiteral(SORVANEL_TEST_DATA "/../../resources");
        options.WorkerStopBound = 3000ms;
        options.Converter.Program = QStringLiteral(SORVANEL_CONVERTER_PROGRAM);
        FForm = std::make_unique<TGuiMainForm>(options);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !FForm->NotebookTreeView()->IsBuilding(); }));
        ASSERT_EQ(FForm->EnabledEvernoteAccountCount(), 2);

        FPng = WriteFile("files/pic one.png", QByteArray("\x89PNG\r\n\x1a\n fake picture", 22));
        FMp3 = WriteFile("files/song.mp3", QByteArray("ID3 fake song bytes"));
    }

    void TearDown() override
    {
        EXPECT_TRUE(ConversionsDone()) << "a conversion was left running";
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *editor = qobject_cast<TNoteEditForm *>(w)) {
                editor->ResetModified();
                editor->close();
            }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FForm.reset();
        FFake.Stop();
        ConfigFolderTest::TearDown();
    }

    TNoteEditForm *Open(const QString &ANotebook = {}, const QString &ATags = {}, qint32 AUserId = 0,
                        const QStringList &AFiles = {}, const QString &ATitle = {}, const QString &AText = {})
    {
        TNoteEditForm *editor = ShowNoteEditForm(FForm->NoteEditHost(), ANotebook, ATags, AUserId, AFiles, ATitle, AText);
        EXPECT_NE(editor, nullptr);
        return editor;
    }

    // Posts and waits for the answer; the message of a failure.
    QString Post(TNoteEditForm *AEditor, bool ACloseAfter = false, int ATimeoutMSec = 30000)
    {
        std::optional<QString> result;
        // The receiver lives only for this post, so a later post never writes into this
        // call's finished stack frame.
        QObject receiver;
        QObject::connect(AEditor, &TNoteEditForm::PostFinished, &receiver,
                         [&](const QString &AMessage) { result = AMessage; });
        TMessageBoxAnswer answer(QMessageBox::Ok);
        EXPECT_TRUE(AEditor->PostNote(ACloseAfter));
        EXPECT_TRUE(ProcessEventsUntil([&] { return result.has_value(); }, ATimeoutMSec));
        return result.value_or(QStringLiteral("no answer"));
    }

    // Searches the words over all accounts and waits until the list holds ACount notes.
    bool SearchAllAccounts(const QString &AWords, size_t ACount)
    {
        FForm->SearchWordsBox()->setText(AWords);
        QTreeWidget *tree = FForm->NotebookTreeView();
        tree->blockSignals(true);
        tree->setCurrentItem(tree->topLevelItem(0));
        tree->blockSignals(false);
        FForm->ExecuteSearch();
        return ProcessEventsUntil(
            [&] {
                return FForm->Search().FindResultList().size() == ACount && QApplication::overrideCursor() == nullptr;
            },
            10000);
    }

    std::vector<edam::Note> NotesOf(const std::string &AShard, const std::string &AToken)
    {
        TNoteStoreClient store(QString::fromStdString(FFake.NoteStoreUrl(AShard)));
        edam::NotesMetadataResultSpec spec;
        spec.__set_includeTitle(true);
        edam::NotesMetadataList list;
        store->findNotesMetadata(list, AToken, edam::NoteFilter(), 0, 250, spec);
        std::vector<edam::Note> notes;
        for (const auto &m : list.notes)
            notes.push_back(*FFake.FindNote(m.guid));
        return notes;
    }

    // How many of alice's notes bear the title.
    int PostedCount(const std::string &ATitle)
    {
        int count = 0;
        for (const auto &note : NotesOf("s1", FAliceToken))
            count += note.title == ATitle;
        return count;
    }

    TFakeEvernote FFake;
    std::unique_ptr<TGuiMainForm> FForm;
    QString FPref, FPng, FMp3;
    int32_t FAlice = 0, FBob = 0;
    std::string FAliceToken, FBobToken, FInbox, FProjects, FAlpha, FBobBook;
};

TEST_F(NoteEditFormTest, PostsAttachmentsTagsNotebookAndTimes)
{
    TNoteEditForm *editor = Open("projects", "Alpha, beta,gamma,missing", FAlice, {FPng, FMp3}, "  Holiday  ",
                                 "Tom & Jerry <3\nsecond line");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(testsupport::WindowAcceleratorClashes(editor).isEmpty())
        << testsupport::WindowAcceleratorClashes(editor).join('\n').toStdString();
    EXPECT_EQ(NamedChild<QComboBox>(*editor, "AccountComboBox")->currentText(), "alice");
    // A name differing only in letter case chooses the notebook over the default one.
    EXPECT_EQ(editor->SelectedNotebookGuid().toStdString(), FProjects);
    EXPECT_EQ(NamedChild<QComboBox>(*editor, "NotebookComboBox")->currentText(), "Work/Projects");
    // The account's own tags whatever their case; a name it lacks is dropped.
    EXPECT_EQ(NamedChild<QTextEdit>(*editor, "TagRichEdit")->toPlainText(), "Beta, alpha, gamma");
    EXPECT_EQ(editor->GetFileList(), (QStringList{FPng, FMp3}));
    NamedChild<QDateTimeEdit>(*editor, "CreateDateTimePicker")
        ->setDateTime(QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8, 900)));

    ASSERT_EQ(Post(editor), "");
    const auto notes = NotesOf("s1", FAliceToken);
    ASSERT_EQ(notes.size(), 1u);
    const edam::Note &note = notes.front();
    EXPECT_EQ(note.title, "Holiday");
    EXPECT_EQ(note.notebookGuid, FProjects);
    EXPECT_EQ(note.created, QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8)).toMSecsSinceEpoch());
    EXPECT_EQ(note.updated, note.created);
    EXPECT_EQ(note.tagGuids.size(), 3u);
    ASSERT_EQ(note.resources.size(), 2u);
    EXPECT_EQ(note.resources[0].mime, "image/png");
    EXPECT_EQ(note.resources[0].attributes.fileName, "pic one.png");
    EXPECT_EQ(note.resources[1].mime, "audio/mpeg");
    for (const auto &[resource, path] : {std::pair{note.resources[0], FPng}, std::pair{note.resources[1], FMp3}}) {
        const std::string md5 = TFakeEvernote::Md5(ReadFile(path).toStdString());
        EXPECT_EQ(resource.data.bodyHash, md5);
        EXPECT_NE(note.content.find("hash=\"" + QByteArray::fromStdString(md5).toHex().toStdString() + "\""),
                  std::string::npos);
    }
    EXPECT_NE(note.content.find("Tom &amp; Jerry &lt;3<br/>second line"), std::string::npos) << note.content;
    EXPECT_EQ(CheckEnml(note.content), "");
    // Posted: nothing to ask when closing, and the draft is gone.
    EXPECT_FALSE(editor->IsModified());
    EXPECT_TRUE(QDir(FForm->UnfinishedNoteDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(NoteEditFormTest, NoBreakSpacesReachThePostAndTheDraft)
{
    const QString typed = QString::fromUtf8("Price:\u00a0100\u00a0\u20ac\nsecond\u00a0line");
    TNoteEditForm *editor = Open({}, {}, FAlice, {}, "Spaces", typed);
    ASSERT_NE(editor, nullptr);
    // A line break typed with Shift+Enter stays a line break.
    QTextCursor cursor = NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString(QChar::LineSeparator) + "third");
    const QString expected = typed + "\nthird";

    TEditTextNoteData draft;
    ASSERT_EQ(LoadJsonRecord(editor->SaveDraft(), draft).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(draft.contentText, expected);

    ASSERT_EQ(Post(editor), "");
    const auto notes = NotesOf("s1", FAliceToken);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes.front().content.find("Price:\u00a0100\u00a0\u20ac<br/>second\u00a0line<br/>third"),
              std::string::npos)
        << notes.front().content;
}

TEST_F(NoteEditFormTest, UserIdWinsOverTreeAndDefaultNotebookIsReadOnAWorker)
{
    // The tree's selection is alice; the later start asks for bob.
    QTreeWidget *tree = FForm->NotebookTreeView();
    FForm->NotebookTreeView()->setCurrentItem(FForm->FindAccountNode(FAlice));
    TNoteEditForm *editor = Open({}, {}, FBob);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(NamedChild<QComboBox>(*editor, "AccountComboBox")->currentText(), "bob");
    EXPECT_EQ(editor->SelectedNotebookGuid().toStdString(), FBobBook);

    // Alice's default notebook is her first, Inbox; the list starts with her stacked one.
    tree->setCurrentItem(FForm->FindAccountNode(FAlice));
    TNoteEditForm *second = Open("no such notebook");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(NamedChild<QComboBox>(*second, "AccountComboBox")->currentText(), "alice");
    EXPECT_TRUE(ProcessEventsUntil([&] { return second->SelectedNotebookGuid().toStdString() == FInbox; }));
}

TEST_F(NoteEditFormTest, FailedPostsKeepWindowTextsAndDraft)
{
    TNoteEditForm *editor = Open({}, {}, FAlice, {FPng}, "Kept title", "kept text");
    ASSERT_NE(editor, nullptr);
    QPointer<TNoteEditForm> guard(editor);

    const struct {
        TFakeFault Fault;
        const char *InMessage;
    } cases[] = {
        // Worded for the user; the log keeps the service's fields for the rate-limit check.
        {TFakeFault(TFakeFaultKind::RateLimit, 42, 1, "createNote"),
         "The service limits requests: try again in 42 seconds."},
        {TFakeFault(TFakeFaultKind::CutConnection, 0, 1, "createNote"), ""},
        {TFakeFault(TFakeFaultKind::InvalidAuth, 0, 1, "createNote"), "ErrorCode"},
    };
    for (const auto &c : cases) {
        FFake.SetFault(c.Fault);
        const QString message = Post(editor, true);
        FFake.ClearFault();
        EXPECT_FALSE(message.isEmpty());
        EXPECT_TRUE(message.contains(c.InMessage)) << message.toStdString();
        EXPECT_FALSE(message.contains("RateLimitDuration")) << message.toStdString();
        ASSERT_TRUE(guard);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->centralWidget()->isEnabled());
        EXPECT_EQ(NamedChild<QLineEdit>(*editor, "TitleEdit")->text(), "Kept title");
        EXPECT_EQ(NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->toPlainText(), "kept text");
        EXPECT_EQ(editor->GetFileList(), QStringList{FPng});
        // The draft written before the post stays.
        TEditTextNoteData draft;
        ASSERT_EQ(LoadJsonRecord(editor->DraftFileName(), draft).Status, TJsonFileStatus::Loaded);
        EXPECT_EQ(draft.title, "Kept title");
        EXPECT_EQ(draft.files, QStringList{FPng});
        const QFileDevice::Permissions mode = QFileInfo(editor->DraftFileName()).permissions();
        EXPECT_TRUE(mode.testFlag(QFileDevice::WriteOwner));
        EXPECT_EQ(mode & 0x0077, 0) << "group and others may not read a draft";
    }
    // A cut connection may lose the answer of a note the service made; nothing else arrived.
    EXPECT_LE(NotesOf("s1", FAliceToken).size(), 1u);

    // A title the service refuses and a file that vanished are told before anything is sent.
    const int calls = FFake.CallCount();
    NamedChild<QLineEdit>(*editor, "TitleEdit")->setText(QString(300, u'x'));
    {
        TMessageBoxAnswer answer(QMessageBox::Ok);
        EXPECT_FALSE(editor->PostNote(false));
        EXPECT_EQ(answer.Texts.size(), 1);
    }
    NamedChild<QLineEdit>(*editor, "TitleEdit")->setText("Kept title");
    QFile::remove(FPng);
    {
        TMessageBoxAnswer answer(QMessageBox::No);
        EXPECT_FALSE(editor->PostNote(false));
        ASSERT_EQ(answer.Texts.size(), 1);
        EXPECT_TRUE(answer.Texts.front().contains(FPng));
    }
    EXPECT_EQ(FFake.CallCount(), calls);

    // Then it posts, closes and takes its draft along.
    const QString draft = editor->DraftFileName();
    std::optional<QString> result;
    QObject::connect(editor, &TNoteEditForm::PostFinished, [&](const QString &AMessage) { result = AMessage; });
    {
        TMessageBoxAnswer answer(QMessageBox::Yes);
        EXPECT_TRUE(editor->PostNote(true));
        ASSERT_TRUE(ProcessEventsUntil([&] { return result.has_value(); }));
    }
    EXPECT_EQ(*result, "");
    EXPECT_TRUE(ProcessEventsUntil([&] { return guard.isNull(); }));
    EXPECT_FALSE(QFileInfo::exists(draft));
    int withoutFile = 0;
    for (const auto &note : NotesOf("s1", FAliceToken))
        withoutFile += note.title == "Kept title" && note.resources.empty();
    EXPECT_EQ(withoutFile, 1);
}

TEST_F(NoteEditFormTest, CloseQuestionAndTitleRules)
{
    TNoteEditForm *editor = Open();
    ASSERT_NE(editor, nullptr);
    QPointer<TNoteEditForm> guard(editor);
    EXPECT_EQ(editor->windowTitle(), editor->DefaultCaption);
    auto *post = NamedChild<QPushButton>(*editor, "PostButton");
    EXPECT_FALSE(post->isEnabled());
    NamedChild<QLineEdit>(*editor, "TitleEdit")->setText("   ");
    EXPECT_FALSE(post->isEnabled());
    EXPECT_EQ(editor->windowTitle(), editor->DefaultCaption);
    // A greyed Post says why, on the button and on its menu item.
    EXPECT_EQ(post->toolTip(), "Post needs a title.");
    EXPECT_EQ(NamedChild<QAction>(*editor, "mnSaveClose")->toolTip(), "Post needs a title.");
    QApplication::setActiveWindow(editor);
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), post->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(post, &hover);
    EXPECT_EQ(QToolTip::text(), "Post needs a title.");
    QToolTip::hideText();

    // Text typed by the user makes the window ask; a file added by the window does not.
    editor->AddFile(FMp3);
    EXPECT_EQ(NamedChild<QLineEdit>(*editor, "TitleEdit")->text(), "song");
    EXPECT_FALSE(editor->IsModified());
    NamedChild<QLineEdit>(*editor, "TitleEdit")->clear();
    QApplication::setActiveWindow(editor);
    NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->setFocus();
    NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->insertPlainText("\n   \n  First words  \nmore");
    EXPECT_TRUE(editor->IsModified());
    NamedChild<QLineEdit>(*editor, "TitleEdit")->setFocus();
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return NamedChild<QLineEdit>(*editor, "TitleEdit")->text() == "First words"; }));
    EXPECT_TRUE(NamedChild<QPushButton>(*editor, "PostButton")->isEnabled());
    EXPECT_EQ(NamedChild<QPushButton>(*editor, "PostButton")->toolTip(), "");
    EXPECT_EQ(editor->windowTitle(), "First words");
    // The draft follows the changes.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !editor->DraftFileName().isEmpty(); }));
    const QString draft = editor->DraftFileName();

    {
        TMessageBoxAnswer answer(QMessageBox::Cancel);
        editor->close();
        EXPECT_EQ(answer.Texts.size(), 1);
    }
    ASSERT_TRUE(guard);
    EXPECT_TRUE(editor->isVisible());
    {
        TMessageBoxAnswer answer(QMessageBox::No);
        editor->close();
    }
    EXPECT_TRUE(ProcessEventsUntil([&] { return guard.isNull(); }));
    EXPECT_FALSE(QFileInfo::exists(draft));
}

TEST_F(NoteEditFormTest, AttachmentsOncePerFileAndMarkdownSetting)
{
    TIniFile(FForm->IniFilePath()).WriteInteger("Editor", "Markdown", 2);
    TNoteEditForm *editor = Open();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(NamedChild<QComboBox>(*editor, "MarkdownComboBox")->currentIndex(), 2);
    EXPECT_TRUE(NamedChild<QPushButton>(*editor, "MarkdownPreviewButton")->isEnabled());
    editor->AddFile(FPng);
    editor->AddFile(PathOf("files/../files/pic one.png"));
    const QString link = PathOf("link.png");
    ASSERT_TRUE(QFile::link(FPng, link));
    editor->AddFile(link);
    editor->AddFile(PathOf("files/none.png"));
    EXPECT_EQ(editor->GetFileList(), QStringList{FPng});
    NamedChild<QComboBox>(*editor, "MarkdownComboBox")->setCurrentIndex(0);
    EXPECT_FALSE(NamedChild<QPushButton>(*editor, "MarkdownPreviewButton")->isEnabled());
    EXPECT_FALSE(NamedChild<QAction>(*editor, "mnMarkdownPreview")->isEnabled());
    editor->close();
    EXPECT_EQ(TIniFile(FForm->IniFilePath()).ReadInteger("Editor", "Markdown", -1), 0);
}

TEST_F(NoteEditFormTest, NewNoteCommandAndHandOverOpenEditors)
{
    const auto editors = [] {
        int count = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            count += qobject_cast<TNoteEditForm *>(w) && w->isVisible();
        return count;
    };
    FForm->NewNoteCommand();
    EXPECT_EQ(editors(), 1);

    const QString text = WriteFile("words.txt", "Text from a file\nline 2");
    FForm->SorvanelExecuteMacro({"/n", "/nb", "inbox", "/t", "alpha", "delta", "/u=" + QString::number(FBob), "/a",
                                 FPng, FMp3, "/i", "Given title", "/s", text});
    ASSERT_TRUE(ProcessEventsUntil([&] { return editors() == 2; }, 10000));
    TNoteEditForm *editor = qobject_cast<TNoteEditForm *>(QApplication::activeWindow());
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<TNoteEditForm *>(w);
            e && NamedChild<QLineEdit>(*e, "TitleEdit")->text() == "Given title")
            editor = e;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(NamedChild<QComboBox>(*editor, "AccountComboBox")->currentText(), "bob");
    EXPECT_EQ(editor->GetFileList(), (QStringList{FPng, FMp3}));
    EXPECT_EQ(NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->toPlainText(), "Text from a file\nline 2");

    // Without a signed-in account the status bar says so.
    FForm->LoadAccounts();
    for (const auto &account : FForm->EvernoteList())
        EXPECT_FALSE(account->Enable());
    FForm->NewNoteCommand();
    EXPECT_EQ(editors(), 2);
    EXPECT_EQ(FForm->StatusText(0), "No signed-in account.");
}

// A later start's "/n" may name an account, a notebook or tags that are not there. The
// editor chooses as it always does, and its status line names what was not found and what
// stands in its place, so a scripted note never goes elsewhere unsaid.
TEST_F(NoteEditFormTest, HandOverSaysWhatItDidNotFindAndWhatWasChosenInstead)
{
    const auto editorTitled = [](const QString &ATitle) {
        TNoteEditForm *found = nullptr;
        ProcessEventsUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *e = qobject_cast<TNoteEditForm *>(w);
                    e && e->isVisible() && NamedChild<QLineEdit>(*e, "TitleEdit")->text() == ATitle)
                    found = e;
            return found != nullptr;
        });
        return found;
    };
    FForm->NotebookTreeView()->setCurrentItem(FForm->FindAccountNode(FAlice));

    FForm->SorvanelExecuteMacro(
        {"/n", "/u=999", "/nb", "NoSuchBook", "/t", "nosuchtag", "ALPHA", "Odd %1", "/i", "Scripted"});
    TNoteEditForm *editor = editorTitled("Scripted");
    ASSERT_NE(editor, nullptr);
    // The choices stay: the tree's account, its default notebook, the tags it has.
    EXPECT_EQ(NamedChild<QComboBox>(*editor, "AccountComboBox")->currentText(), "alice");
    EXPECT_TRUE(ProcessEventsUntil([&] { return editor->SelectedNotebookGuid().toStdString() == FInbox; }));
    EXPECT_EQ(NamedChild<QTextEdit>(*editor, "TagRichEdit")->toPlainText(), "alpha");
    const QString said = "Not found: user id 999 (chosen: alice), notebook \"NoSuchBook\" (chosen: \"Inbox\"), "
                         "tags \"nosuchtag\", \"Odd %1\" (left out).";
    EXPECT_TRUE(ProcessEventsUntil([&] { return editor->StatusText() == said; })) << editor->StatusText().toStdString();
    // Hovering a menu item leaves it standing.
    QStatusTipEvent hover{QString()};
    QApplication::sendEvent(editor, &hover);
    EXPECT_EQ(editor->StatusText(), said);

    // Choosing the other account names what that one lacks.
    auto *accounts = NamedChild<QComboBox>(*editor, "AccountComboBox");
    accounts->setCurrentIndex(accounts->findText("bob"));
    emit accounts->activated(accounts->currentIndex());
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return editor->StatusText() == "Not found: user id 999 (chosen: bob), notebook \"NoSuchBook\" (chosen: "
                                       "\"Bob's book\"), tags \"nosuchtag\", \"ALPHA\", \"Odd %1\" (left out).";
    })) << editor->StatusText().toStdString();

    // A user id beyond 32 bits is no one's, never another user's cut down to 32 bits, and
    // the editor says so.
    const qint64 wideId = qint64(FBob) + (qint64(1) << 32);
    FForm->SorvanelExecuteMacro({"/n", "/u=" + QString::number(wideId), "/i", "Wide id"});
    TNoteEditForm *wide = editorTitled("Wide id");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(NamedChild<QComboBox>(*wide, "AccountComboBox")->currentText(), "alice");
    EXPECT_EQ(wide->StatusText(), "Not found: user id " + QString::number(wideId) + " (chosen: alice).");

    // Everything found: nothing to say. A name from outside stands on one line, cut.
    FForm->SorvanelExecuteMacro({"/n", "/u=" + QString::number(FBob), "/nb", "bob's BOOK", "/i", "Found"});
    TNoteEditForm *found = editorTitled("Found");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(NamedChild<QComboBox>(*found, "AccountComboBox")->currentText(), "bob");
    EXPECT_EQ(found->StatusText(), "");
    FForm->SorvanelExecuteMacro({"/n", "/nb", "Two\nlines" + QString(200, u'x'), "/i", "Odd"});
    TNoteEditForm *odd = editorTitled("Odd");
    ASSERT_NE(odd, nullptr);
    EXPECT_TRUE(odd->StatusText().startsWith("Not found: notebook \"Two lines")) << odd->StatusText().toStdString();
    EXPECT_FALSE(odd->StatusText().contains(u'\n'));
    EXPECT_TRUE(odd->StatusText().contains(QChar(0x2026)));
    EXPECT_LT(odd->StatusText().size(), 100);
}

// A hand-over may name any path for the text ("/s") and the attachments ("/a"): a FIFO
// that no one writes, an endless device, a file larger than a note may be, a line longer
// than the editor can lay out without holding every window. The window stays responsive,
// the editor opens without that text and says why; such files are never attached.
TEST_F(NoteEditFormTest, HandOverTakesOnlyBoundedRegularFiles)
{
    const QString fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = WriteFile("huge.txt", "x");
    {
        QFile file(huge);
        ASSERT_TRUE(file.resize(HandOverTextMaxBytes() + 1));
    }
    const QString fits = WriteFile("fits.txt", "short text");
    // Lines are counted in characters, not bytes, and a line ends at CR LF as well.
    const QString longest = QString(NoteEditLineMaxChars(), QChar(0xe9)) + "\r\nnext line";
    const QString fitsLongest = WriteFile("longest.txt", longest.toUtf8());
    const QString tooLong =
        WriteFile("too-long.txt", "short line\n" + QByteArray(NoteEditLineMaxChars() + 1, 'w') + "\nlast line");

    struct Case {
        QString Path;
        QString Content;
        QString Status; // the start of the editor's status line
    };
    const std::vector<Case> cases{
        {huge, "", "The text file is larger than a note may be (5242880 bytes at most)"},
        {fifo, "", "The text file is not a regular file"},
        {"/dev/zero", "", "The text file is not a regular file"},
        {PathOf("files"), "", "The text file is not a regular file"},
        {PathOf("missing.txt"), "", "The text file cannot be read"},
        {tooLong, "", "The text file has a line longer than the editor can show (65536 characters at most)"},
        {fits, "short text", ""},
        {fitsLongest, QString(longest).replace("\r\n", "\n"), ""},
    };
    for (const Case &c : cases) {
        const QString title = "Hand-over " + QFileInfo(c.Path).fileName();
        FForm->SorvanelExecuteMacro({"/n", "/i", title, "/a", fifo, "/dev/zero", FPng, "/s", c.Path});
        TNoteEditForm *editor = nullptr;
        ASSERT_TRUE(ProcessEventsUntil(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *e = qobject_cast<TNoteEditForm *>(w);
                        e && NamedChild<QLineEdit>(*e, "TitleEdit")->text() == title)
                        editor = e;
                return editor != nullptr;
            },
            10000))
            << c.Path.toStdString();
        const QString content = NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->toPlainText();
        EXPECT_TRUE(content == c.Content) << c.Path.toStdString() << ": " << content.size() << " characters, "
                                          << content.left(40).toStdString();
        EXPECT_TRUE(c.Status.isEmpty() ? editor->StatusText().isEmpty() : editor->StatusText().startsWith(c.Status))
            << c.Path.toStdString() << ": " << editor->StatusText().toStdString();
        EXPECT_EQ(editor->GetFileList(), QStringList{FPng}) << c.Path.toStdString();
        editor->ResetModified();
        editor->close();
    }
}

// Drafts are the user's data: they lie below the data folder, in a folder of the user's
// alone, never in the caches, which may be deleted. Drafts that earlier versions wrote into
// the cache folder stay there as they are.
TEST_F(NoteEditFormTest, DraftsLieWithTheUsersDataAndOldOnesStayInTheCache)
{
    SetEnv("XDG_DATA_HOME", QFile::encodeName(PathOf("data")));
    const QString folder = PathOf("data/Dralmoxen/Sorvanel/unfinished");
    const QString oldFolder = FForm->DataCacheDirectory(false) + "/unfinished";
    ASSERT_TRUE(QDir().mkpath(oldFolder));
    TEditTextNoteData oldDraft;
    oldDraft.title = "Written before";
    oldDraft.contentText = "old text";
    const QString oldFile = oldFolder + "/20240102030405006.json";
    ASSERT_TRUE(SaveJsonRecord(oldFile, oldDraft, TJsonFileKind::Secret));
    const QByteArray oldBytes = ReadFile(oldFile);

    TNoteEditForm *editor = Open({}, {}, FAlice, {}, "New", "new text");
    ASSERT_NE(editor, nullptr);
    const QString draft = editor->SaveDraft();
    EXPECT_EQ(QFileInfo(draft).path(), folder);
    TEditTextNoteData written;
    ASSERT_EQ(LoadJsonRecord(draft, written).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(written.contentText, "new text");
    for (const QString &made : {folder, QFileInfo(folder).path(), PathOf("data/Dralmoxen")}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0) << made.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made.toStdString();
    }

    // The old draft is where it was, unchanged and readable, and alone there.
    EXPECT_EQ(QDir(oldFolder).entryList(QDir::Files), QStringList{"20240102030405006.json"});
    EXPECT_EQ(ReadFile(oldFile), oldBytes);
    TEditTextNoteData found;
    ASSERT_EQ(LoadJsonRecord(oldFile, found).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(found.contentText, "old text");

    // Posting deletes the window's own draft only.
    ASSERT_EQ(Post(editor), "");
    EXPECT_FALSE(QFileInfo::exists(draft));
    EXPECT_EQ(ReadFile(oldFile), oldBytes);
}

// Text pasted, dropped or set into the content box goes in whole and as the plain text it
// is, unless it would make a line longer than the editor can lay out without holding
// every window: then nothing goes in, and the status line says why. The line counted is
// the one the text joins: what stays of the line before the selection and after it.
TEST_F(NoteEditFormTest, TextWithAnOverLongLineIsRefusedWhole)
{
    const qsizetype max = NoteEditLineMaxChars();
    const QString refused =
        "The text was not taken: it has a line longer than the editor can show (65536 characters at most).";
    const QString nearlyFull = QString(max - 10, u'a');
    struct Case {
        const char *Name;
        QString Before;        // the box's text
        int Start, End;        // the selection the text replaces
        QString Inserted;      // the clipboard's plain text
        QString MarkdownOffer; // a "text/markdown" offer ahead of the plain text
        QString After;         // the box's text after the paste
    };
    const std::vector<Case> cases{
        {"longest line", "", 0, 0, QString(max, u'b'), {}, QString(max, u'b')},
        {"one too many", "kept", 4, 4, QString(max + 1, u'b'), {}, "kept"},
        {"a long line among short ones", "kept", 4, 4, "\nshort\n" + QString(max + 1, u'b') + "\nshort", {}, "kept"},
        {"joins the line to its longest", "x\n" + nearlyFull, 7, 7, "0123456789", {},
         "x\n" + nearlyFull.left(5) + "0123456789" + nearlyFull.mid(5)},
        {"joins the line one too long", "x\n" + nearlyFull, 7, 7, "0123456789A", {}, "x\n" + nearlyFull},
        {"a break splits what it joins", "x\n" + nearlyFull, 7, 7, "0123456789A\n", {},
         "x\n" + nearlyFull.left(5) + "0123456789A\n" + nearlyFull.mid(5)},
        {"replaces the selection", "x\n" + nearlyFull, 2, 13, "0123456789ABCDEFGHIJ", {},
         "x\n0123456789ABCDEFGHIJ" + nearlyFull.mid(11)},
        {"Markdown offer goes in as typed", "", 0, 0, "**bold** and\nmore", "**bold** and\nmore", "**bold** and\nmore"},
    };
    TNoteEditForm *editor = Open({}, {}, FAlice, {}, "Paste");
    ASSERT_NE(editor, nullptr);
    auto *memo = NamedChild<QPlainTextEdit>(*editor, "ContentMemo");
    for (const Case &c : cases) {
        memo->setPlainText(c.Before);
        editor->ShowStatus({});
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(c.Start);
        cursor.setPosition(c.End, QTextCursor::KeepAnchor);
        memo->setTextCursor(cursor);
        auto *offer = new QMimeData;
        if (!c.MarkdownOffer.isEmpty())
            offer->setData("text/markdown", c.MarkdownOffer.toUtf8());
        offer->setText(c.Inserted);
        QGuiApplication::clipboard()->setMimeData(offer);
        memo->paste();
        const QString after = memo->toPlainText();
        EXPECT_TRUE(after == c.After) << c.Name << ": " << after.size() << " characters, "
                                      << after.left(40).toStdString();
        EXPECT_EQ(editor->StatusText().toStdString(), (c.After == c.Before ? refused : QString()).toStdString())
            << c.Name;
    }

    // The refusal stands until the content changes.
    memo->setPlainText("kept");
    QGuiApplication::clipboard()->setText(QString(max + 1, u'b'));
    memo->paste();
    EXPECT_EQ(editor->StatusText().toStdString(), refused.toStdString());
    memo->moveCursor(QTextCursor::End);
    QGuiApplication::clipboard()->setText(" and more");
    memo->paste();
    EXPECT_EQ(memo->toPlainText().toStdString(), "kept and more");
    EXPECT_EQ(editor->StatusText().toStdString(), "");

    // A drop from elsewhere is checked before anything changes, and a refused one is
    // ignored, so that a source that moves its text keeps it.
    for (const auto &[dropped, taken] :
         {std::pair{QString(max + 1, u'b'), false}, std::pair{QString("dropped "), true}}) {
        memo->setPlainText("kept");
        editor->ShowStatus({});
        QMimeData offer;
        offer.setText(dropped);
        // A drop reaches the widget that took the drag's entry.
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction | Qt::MoveAction, &offer, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(memo->viewport(), &enter);
        QDropEvent drop(QPointF(2, 2), Qt::CopyAction | Qt::MoveAction, &offer, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(memo->viewport(), &drop);
        EXPECT_EQ(drop.isAccepted(), taken);
        EXPECT_EQ(memo->toPlainText().toStdString(), (taken ? dropped + "kept" : QString("kept")).toStdString());
        EXPECT_EQ(editor->StatusText().toStdString(), (taken ? QString() : refused).toStdString());
    }

    // Set as a whole, as a hand-over or a draft would set it.
    memo->setPlainText("kept");
    editor->ShowStatus({});
    editor->SetContent("short\n" + QString(max + 1, u'b'));
    EXPECT_EQ(memo->toPlainText().toStdString(), "kept");
    EXPECT_EQ(editor->StatusText().toStdString(), refused.toStdString());
    editor->SetContent(QString(max, u'b'));
    EXPECT_EQ(memo->toPlainText().size(), max);
}

// Links planted in the draft folder's place or a draft's are never written through, and a
// draft that cannot be written is not lost silently: the window keeps the text and says so.
TEST_F(NoteEditFormTest, DraftsWriteThroughNoLinkAndAFailedOneIsShown)
{
    const QString elsewhere = PathOf("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QFileDevice::Permissions open = QFile::permissions(elsewhere);
    ASSERT_TRUE(open.testFlag(QFileDevice::ReadOther));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(FForm->UnfinishedNoteDir()).path()));
    ASSERT_TRUE(QFile::link(elsewhere, FForm->UnfinishedNoteDir()));

    TNoteEditForm *editor = Open({}, {}, FAlice, {}, "Draft", "first text");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->SaveDraft().isEmpty());
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "a draft was written through the folder's link";
    EXPECT_EQ(QFile::permissions(elsewhere), open) << "the folder was changed through the link";
    EXPECT_TRUE(editor->StatusText().startsWith("The draft could not be saved")) << editor->StatusText().toStdString();
    EXPECT_EQ(NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->toPlainText(), "first text");

    // Without the link the folder is made, and the draft is written.
    ASSERT_TRUE(QFile::remove(FForm->UnfinishedNoteDir()));
    const QString draft = editor->SaveDraft();
    ASSERT_FALSE(draft.isEmpty());
    EXPECT_TRUE(editor->StatusText().isEmpty());
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    // A link planted in the draft's place is refused, and the window says that the draft
    // was not saved; it keeps the text.
    const QString victim = WriteFile("victim.txt", "precious");
    ASSERT_TRUE(QFile::remove(draft));
    ASSERT_TRUE(QFile::link(victim, draft));
    NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->setPlainText("second text");
    EXPECT_TRUE(editor->SaveDraft().isEmpty());
    EXPECT_EQ(ReadFile(victim), QByteArray("precious"));
    EXPECT_TRUE(editor->StatusText().startsWith("The draft could not be saved")) << editor->StatusText().toStdString();
    EXPECT_EQ(NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->toPlainText(), "second text");

    // Once the draft can be written again, it is, and the status line clears.
    ASSERT_TRUE(QFile::remove(draft));
    NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->setPlainText("third text");
    EXPECT_EQ(editor->SaveDraft(), draft);
    EXPECT_TRUE(editor->StatusText().isEmpty());
    EXPECT_TRUE(ReadFile(draft).contains("third text"));
}

TEST(NoteCommandLineTest, FileWordsAndAbsolutePaths)
{
    const QStringList words{"/n", "/a", "a.png", "/tmp/x/b.mp3", "../c.pdf", "/t", "tag", "/s", "text.txt"};
    EXPECT_EQ(NoteFileArguments(words), (QStringList{"a.png", "/tmp/x/b.mp3", "../c.pdf"}));
    EXPECT_EQ(AbsoluteNotePaths(words, "/home/u/work"),
              (QStringList{"/n", "/a", "/home/u/work/a.png", "/tmp/x/b.mp3", "/home/u/c.pdf", "/t", "tag", "/s",
                           "/home/u/work/text.txt"}));
    // Without "/n" nothing changes: the words are search words.
    EXPECT_EQ(AbsoluteNotePaths({"/a", "x"}, "/w"), (QStringList{"/a", "x"}));
    EXPECT_TRUE(IsNoteSwitchWord("/u=12"));
    EXPECT_FALSE(IsNoteSwitchWord("/tmp/file"));
}

TEST_F(NoteEditFormTest, TagLineTakesTheTagColours)
{
    FForm->TagColors().tagcolors = {TTagColor{"gamma", 0x0000FF}, TTagColor{"alpha", 0xFF0000}};
    TNoteEditForm *editor = Open({}, "alpha,gamma,Beta", FAlice);
    ASSERT_NE(editor, nullptr);
    const QString line = NamedChild<QTextEdit>(*editor, "TagRichEdit")->toPlainText();
    ASSERT_EQ(line, "Beta, alpha, gamma");
    const auto colourAt = [&](int APos) {
        QTextCursor cursor(NamedChild<QTextEdit>(*editor, "TagRichEdit")->document());
        cursor.setPosition(APos + 1);
        const QTextCharFormat format = cursor.charFormat();
        // Invalid: no colour of its own, the palette's text colour.
        return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor();
    };
    EXPECT_EQ(colourAt(int(line.indexOf("alpha"))), QColor(0, 0, 255));
    EXPECT_EQ(colourAt(int(line.indexOf("gamma"))), QColor(255, 0, 0));
    EXPECT_EQ(colourAt(int(line.indexOf("Beta"))), QColor());

    // Checking a tag in the list adds it to the line.
    editor->ToggleTagList();
    EXPECT_TRUE(NamedChild<QListWidget>(*editor, "TagCheckListBox")->isVisible());
    const auto items = NamedChild<QListWidget>(*editor, "TagCheckListBox")->findItems("delta", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    items.front()->setCheckState(Qt::Checked);
    EXPECT_EQ(NamedChild<QTextEdit>(*editor, "TagRichEdit")->toPlainText(), "Beta, alpha, delta, gamma");
}

TEST_F(NoteEditFormTest, PreviewShowsTheMarkdownTableInTheTemplateAndDeletesItsPage)
{
    TNoteEditForm *editor = Open({}, {}, FAlice, {}, "Preview",
                                 "| Day | Place |\n|-----|-------|\n| Mon | Lisbon |\n\n<script>document.title='x'</script>");
    ASSERT_NE(editor, nullptr);
    NamedChild<QComboBox>(*editor, "MarkdownComboBox")->setCurrentIndex(2);
    // The account's own template, as the data folder holds it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(SORVANEL_TEST_DATA "/../../resources/base.html"),
                            JoinPathParts({FForm->DataCacheDirectory(false), "base.html"})));
    QString pagePath;
    int cells = -1;
    QString scriptTags;
    QTimer probe;
    probe.setInterval(50);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        TNoteEditMarkdownPreviewForm *preview = ActiveMarkdownPreview();
        if (!preview || !preview->isVisible() || !pagePath.isEmpty())
            return;
        pagePath = preview->HtmlFilePath;
        QObject::connect(preview->EdgeBrowser(), &QWebEngineView::loadFinished, preview, [&, preview](bool) {
            preview->EdgeBrowser()->page()->runJavaScript(
                "[document.querySelectorAll('table td').length, document.querySelectorAll('script[src]').length,"
                " document.body.innerHTML.indexOf('document.title')]",
                [&, preview](const QVariant &AResult) {
                    const QVariantList values = AResult.toList();
                    cells = values.value(0).toInt();
                    scriptTags = QString::number(values.value(1).toInt()) + "/" +
                                 QString::number(values.value(2).toInt());
                    preview->close();
                });
        });
    });
    probe.start();
    editor->MarkdownPreview();
    // The page is converted on a worker; the preview opens when it is written.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !pagePath.isEmpty() && !ActiveMarkdownPreview(); }));
    probe.stop();
    ASSERT_FALSE(pagePath.isEmpty());
    EXPECT_EQ(cells, 2);
    // The template's script files load (they add their own); the content's script is gone.
    EXPECT_TRUE(scriptTags.endsWith("/-1")) << scriptTags.toStdString();
    EXPECT_GE(scriptTags.section('/', 0, 0).toInt(), 2);
    EXPECT_TRUE(pagePath.contains("/content-cache/markdown-preview/markdown-preview/"));
    EXPECT_FALSE(QFileInfo::exists(pagePath));
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(pagePath).dir().filePath("note.js")));
}

TEST_F(NoteEditFormTest, PreviewShowsOnlyTheLatestRequestAndNoneForAGoneEditor)
{
    TNoteEditForm *editor = Open({}, {}, FAlice, {}, "Preview", "# First");
    ASSERT_NE(editor, nullptr);
    NamedChild<QComboBox>(*editor, "MarkdownComboBox")->setCurrentIndex(2);
    ASSERT_TRUE(QFile::copy(QStringLiteral(SORVANEL_TEST_DATA "/../../resources/base.html"),
                            JoinPathParts({FForm->DataCacheDirectory(false), "base.html"})));
    TShownPages shown;
    QStringList &shownPages = shown.Pages;
    const auto pageCount = [&] { return QDir(shown.Dir).entryList({"*.html"}, QDir::Files).size(); };
    const auto workersDone = [&] {
        return FForm->AccountWorkers().Running() == 0 && TConversionProcess::Running() == 0;
    };

    // The call returns at once; a second request before the first is shown replaces it.
    editor->MarkdownPreview();
    EXPECT_EQ(ActiveMarkdownPreview(), nullptr);
    QThread::msleep(2);
    NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->setPlainText("# Second");
    editor->MarkdownPreview();
    ASSERT_TRUE(ProcessEventsUntil([&] { return workersDone() && shownPages.size() == 1 && !ActiveMarkdownPreview(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(shownPages.size(), 1);
    EXPECT_TRUE(shownPages.front().contains("Second"));
    EXPECT_FALSE(shownPages.front().contains("First"));
    EXPECT_EQ(pageCount(), 0);

    // An editor closed before its page is written opens no preview and leaves no page.
    shownPages.clear();
    QPointer<TNoteEditForm> guard(editor);
    editor->MarkdownPreview();
    editor->ResetModified();
    editor->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(guard.isNull());
    ASSERT_TRUE(ProcessEventsUntil(workersDone));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownPages.isEmpty());
    EXPECT_EQ(pageCount(), 0);
}

TEST_F(NoteEditFormTest, EditorFreedWhilePreviewIsShownTakesThePreviewAlong)
{
    TNoteEditForm *editor = Open({}, {}, FAlice, {}, "Preview", "# Title");
    ASSERT_NE(editor, nullptr);
    NamedChild<QComboBox>(*editor, "MarkdownComboBox")->setCurrentIndex(1);
    ASSERT_TRUE(QFile::copy(QStringLiteral(SORVANEL_TEST_DATA "/../../resources/base.html"),
                            JoinPathParts({FForm->DataCacheDirectory(false), "base.html"})));
    QPointer<TNoteEditForm> guard(editor);
    bool shown = false;
    QTimer probe;
    probe.setInterval(50);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        TNoteEditMarkdownPreviewForm *preview = ActiveMarkdownPreview();
        if (!shown && preview && preview->isVisible()) {
            shown = true;
            // Something frees the editor while the preview's own event loop runs.
            guard->deleteLater();
        }
    });
    probe.start();
    editor->MarkdownPreview();
    ASSERT_TRUE(ProcessEventsUntil([&] { return shown && guard.isNull() && !ActiveMarkdownPreview(); }));
    probe.stop();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(ActiveMarkdownPreview(), nullptr);
}

// Search pages are cached by the account's update count: a post changes the account on the
// service, so the same words searched again ask the service and list the new note, also
// when the note came from a later start's "/n".
TEST_F(NoteEditFormTest, APostedNoteShowsInTheNextSearchOfTheSameWords)
{
    edam::Note old;
    old.__set_title("an old test note");
    old.__set_notebookGuid(FInbox);
    FFake.AddNote(FAlice, old);
    ASSERT_TRUE(SearchAllAccounts("test note", 1));

    TNoteEditForm *editor = Open({}, {}, FAlice, {}, "a new test note", "words");
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(Post(editor), "");
    EXPECT_TRUE(SearchAllAccounts("test note", 2));

    FForm->SorvanelExecuteMacro({"/n", "/u=" + QString::number(FBob), "/i", "a handed test note"});
    TNoteEditForm *handed = nullptr;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<TNoteEditForm *>(w);
                e && e->isVisible() && NamedChild<QLineEdit>(*e, "TitleEdit")->text() == "a handed test note")
                handed = e;
        return handed != nullptr;
    }));
    ASSERT_EQ(Post(handed), "");
    EXPECT_TRUE(SearchAllAccounts("test note", 3));
}

// Ctrl+N over "All accounts" opens the editor with an account and its notebook chosen; a
// post that cannot go says what is missing; a later start's "/n" without a signed-in
// account says so in the main window's status bar.
TEST_F(NoteEditFormTest, NewNoteOverAllAccountsHasAnAccountAndAPostThatCannotGoSaysWhy)
{
    QTreeWidget *tree = FForm->NotebookTreeView();
    tree->setCurrentItem(tree->topLevelItem(0));
    ASSERT_EQ(FForm->NotebookTreeView()->GetRootEvernote(), nullptr) << "the first node is not \"All accounts\"";
    FForm->NewNoteCommand();
    TNoteEditForm *editor = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<TNoteEditForm *>(w); e && e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(NamedChild<QComboBox>(*editor, "AccountComboBox")->currentText(), "alice");
    EXPECT_TRUE(ProcessEventsUntil([&] { return editor->SelectedNotebookGuid().toStdString() == FInbox; }));

    // Without an account, and without a title (the close question's Yes), nothing is sent
    // and the status line names what is missing.
    // Choosing an account asks for its default notebook in the background, so the notes
    // themselves are counted, not the service's calls.
    const size_t notes = NotesOf("s1", FAliceToken).size() + NotesOf("s2", FBobToken).size();
    NamedChild<QLineEdit>(*editor, "TitleEdit")->setText("Somewhere");
    NamedChild<QComboBox>(*editor, "AccountComboBox")->setCurrentIndex(-1);
    EXPECT_FALSE(editor->PostNote(false));
    EXPECT_TRUE(editor->StatusText().contains("account")) << editor->StatusText().toStdString();
    NamedChild<QComboBox>(*editor, "AccountComboBox")->setCurrentIndex(1);
    NamedChild<QLineEdit>(*editor, "TitleEdit")->setText("  ");
    EXPECT_FALSE(editor->PostNote(false));
    EXPECT_TRUE(editor->StatusText().contains("title")) << editor->StatusText().toStdString();
    EXPECT_TRUE(ConversionsDone());
    EXPECT_EQ(NotesOf("s1", FAliceToken).size() + NotesOf("s2", FBobToken).size(), notes);

    FForm->LoadAccounts();
    FForm->StatusInfo(QString(), 0, 0);
    FForm->SorvanelExecuteMacro({"/n", "/i", "Nowhere to go"});
    EXPECT_TRUE(ProcessEventsUntil([&] { return FForm->StatusText(0) == "No signed-in account."; }, 5000))
        << FForm->StatusText(0).toStdString();
}

// A post whose text is still converting can be left: Ctrl+W closes the window at once, the
// conversion's process ends with it, the text stays in its draft, and nothing reaches the
// service.
TEST_F(NoteEditFormTest, ClosingWhileAPostConvertsLeavesAtOnceAndPostsNothing)
{
    THeldConverter held;
    TNoteEditForm *editor = ShowNoteEditForm(HoldingConversions(FForm->NoteEditHost(), held), {}, {}, FAlice, {},
                                             "Left behind", "every word kept");
    ASSERT_NE(editor, nullptr);
    QPointer<TNoteEditForm> guard(editor);
    const size_t notes = NotesOf("s1", FAliceToken).size();
    ASSERT_TRUE(editor->PostNote(true));
    ASSERT_TRUE(ProcessEventsUntil([&] { return held.Started().size() == 1; }));
    const qint64 converter = held.Started().front();
    QAction *close = NamedChild<QAction>(*editor, "mnClose");
    EXPECT_TRUE(close->isEnabled());
    EXPECT_TRUE(editor->menuBar()->isEnabled());
    close->trigger();
    EXPECT_TRUE(ProcessEventsUntil([&] { return guard.isNull(); }, 5000)) << "the window stayed open";
    const QString folder = FForm->UnfinishedNoteDir();
    QString draft;
    EXPECT_TRUE(ProcessEventsUntil([&] {
        const QStringList files = QDir(folder).entryList({"*.json"}, QDir::Files);
        draft = files.size() == 1 ? folder + "/" + files.front() : QString();
        return !draft.isEmpty();
    }));
    TEditTextNoteData kept;
    EXPECT_EQ(LoadJsonRecord(draft, kept).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(kept.contentText, "every word kept");
    // Said whole, in a box that waits for nothing, with the file the text is kept in.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(CloseShownBoxes(), QStringList{"The note was not posted; its text is kept as a draft:\n" + draft});
    EXPECT_TRUE(ProcessGone(converter)) << "the conversion ran on for nobody";
    EXPECT_EQ(TConversionProcess::Running(), 0);

    held.Release();
    QElapsedTimer settle;
    settle.start();
    ProcessEventsUntil([&] { return settle.elapsed() > 300; });
    EXPECT_EQ(NotesOf("s1", FAliceToken).size(), notes);
    EXPECT_TRUE(QFileInfo::exists(draft));
    ASSERT_TRUE(QFile::remove(draft));

    // Left while the note is on its way: the window goes at once, the note arrives, and its
    // draft goes with the answer.
    FFake.SetFault(TFakeFault(TFakeFaultKind::Slow, 30000, 1, "createNote"));
    TNoteEditForm *sending = Open({}, {}, FAlice, {}, "Sent anyway", "words");
    ASSERT_NE(sending, nullptr);
    QPointer<TNoteEditForm> sendingGuard(sending);
    ASSERT_TRUE(sending->PostNote(true));
    ASSERT_TRUE(ProcessEventsUntil([&] { return sending->StatusText() == "Sending the note..."; }));
    NamedChild<QAction>(*sending, "mnClose")->trigger();
    const auto sent = [&] { return PostedCount("Sent anyway"); };
    EXPECT_TRUE(ProcessEventsUntil([&] { return sendingGuard.isNull(); }));
    EXPECT_EQ(sent(), 0) << "the window waited for the service";
    FFake.ReleaseSlowCalls();
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return sent() == 1 && QDir(folder).entryList({"*.json"}, QDir::Files).isEmpty(); }));

    // Left while on its way, and the service refuses it: a box says so, whole, and
    // names the draft the text is kept in.
    FFake.SetFault(TFakeFault(TFakeFaultKind::Slow, 30000, 1, "createNote"));
    TNoteEditForm *failing = Open({}, {}, FAlice, {}, "Never arrives", "kept words");
    ASSERT_NE(failing, nullptr);
    QPointer<TNoteEditForm> failingGuard(failing);
    ASSERT_TRUE(failing->PostNote(true));
    ASSERT_TRUE(ProcessEventsUntil([&] { return failing->StatusText() == "Sending the note..."; }));
    const QString failingDraft = failing->DraftFileName();
    NamedChild<QAction>(*failing, "mnClose")->trigger();
    EXPECT_TRUE(ProcessEventsUntil([&] { return failingGuard.isNull(); }));
    EXPECT_TRUE(CloseShownBoxes().isEmpty());
    FFake.ExpireToken(FAliceToken);
    FFake.ReleaseSlowCalls();
    QStringList shown;
    EXPECT_TRUE(ProcessEventsUntil(
        [&] {
            shown << CloseShownBoxes();
            return !shown.isEmpty();
        },
        10000));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("The note \"Never arrives\" was not posted (")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith("); its text is kept as a draft:\n" + failingDraft)) << shown[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(failingDraft));
}

// Preview pressed again while a conversion runs ends that conversion's process at once and
// converts the text as it is then; only the latest request's page is shown.
TEST_F(NoteEditFormTest, PreviewPressedAgainEndsTheOlderConversionAndShowsOnlyTheLatest)
{
    THeldConverter held;
    TNoteEditForm *editor = ShowNoteEditForm(HoldingConversions(FForm->NoteEditHost(), held), {}, {}, FAlice, {},
                                             "Preview", "# First");
    ASSERT_NE(editor, nullptr);
    NamedChild<QComboBox>(*editor, "MarkdownComboBox")->setCurrentIndex(2);
    ASSERT_TRUE(QFile::copy(QStringLiteral(SORVANEL_TEST_DATA "/../../resources/base.html"),
                            JoinPathParts({FForm->DataCacheDirectory(false), "base.html"})));
    TShownPages shown;
    const QStringList &shownPages = shown.Pages;

    auto *content = NamedChild<QPlainTextEdit>(*editor, "ContentMemo");
    for (const char *text : {"# Second", "# Third", ""}) {
        const qsizetype before = held.Started().size();
        editor->MarkdownPreview();
        ASSERT_TRUE(ProcessEventsUntil([&] { return held.Started().size() == before + 1; }));
        if (*text)
            content->setPlainText(text);
    }
    const QList<qint64> started = held.Started();
    EXPECT_TRUE(ProcessGone(started[0]));
    EXPECT_TRUE(ProcessGone(started[1]));
    EXPECT_FALSE(ProcessGone(started[2]));
    EXPECT_EQ(TConversionProcess::Running(), 1);
    held.Release();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return shownPages.size() == 1 && !ActiveMarkdownPreview() && TConversionProcess::Running() == 0; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(shownPages.size(), 1);
    EXPECT_TRUE(shownPages.front().contains("Third"));
    EXPECT_FALSE(shownPages.front().contains("First"));
}

// The end of the program waits for no conversion: the main window goes at once while one
// runs, and the end of the program stops the converter.
TEST_F(NoteEditFormTest, TheEndStopsARunningConversion)
{
    THeldConverter held;
    TNoteEditForm *editor = ShowNoteEditForm(HoldingConversions(FForm->NoteEditHost(), held), {}, {}, FAlice, {},
                                             "At the end", "text");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->PostNote(true));
    ASSERT_TRUE(ProcessEventsUntil([&] { return held.Started().size() == 1; }));
    QElapsedTimer timer;
    timer.start();
    FForm.reset();
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_EQ(TConversionProcess::Running(), 1);
    TConversionProcess::StopAll();
    EXPECT_EQ(TConversionProcess::Running(), 0);
    EXPECT_TRUE(ProcessGone(held.Started().front()));
}

// A text of very many short lines, which ends the converter's stack when its lines are freed
// one by one, converts and is posted.
TEST_F(NoteEditFormTest, SevenHundredFiftyThousandShortLinesArePosted)
{
    // Millions of lines in the classic dialect take minutes with the sanitizer's allocator.
    const int lines = testsupport::AddressSanitized ? 100000 : 750000;
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QString::number(i) + u'\n';
    TNoteEditForm *editor = Open({}, {}, FAlice, {}, "Numbers", {});
    ASSERT_NE(editor, nullptr);
    NamedChild<QComboBox>(*editor, "MarkdownComboBox")->setCurrentIndex(1);
    NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->setPlainText(text);
    // A loaded machine takes long: the wait ends with the converter's own time bound, within
    // the time a test has (300 s) less what the rest of it takes.
    constexpr int waitSeconds = std::min(ConverterCpuSeconds, 280);
    ASSERT_EQ(Post(editor, false, waitSeconds * 1000), "");
    bool arrived = false;
    for (const auto &note : NotesOf("s1", FAliceToken))
        arrived = arrived ||
                  (note.title == "Numbers" && note.content.find(std::to_string(lines - 1)) != std::string::npos);
    EXPECT_TRUE(arrived);
}

// The post leaves the window at once: the draft is written on a worker, whole, and is on
// disk before the note leaves; the note then arrives and the draft goes.
TEST_F(NoteEditFormTest, APostWritesItsDraftOnAWorkerBeforeTheNoteLeaves)
{
    auto held = std::make_shared<THeldConversions>();
    TNoteEditHost host = FForm->NoteEditHost();
    host.StartWorker = HeldStarter(host.StartWorker, held);
    TNoteEditForm *editor = ShowNoteEditForm(host, {}, {}, FAlice, {}, "Drafted", "the words of the draft");
    ASSERT_NE(editor, nullptr);
    std::optional<QString> result;
    QObject::connect(editor, &TNoteEditForm::PostFinished, [&](const QString &AMessage) { result = AMessage; });
    ASSERT_TRUE(editor->PostNote(false));
    const QString draft = editor->DraftFileName();
    ASSERT_FALSE(draft.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(draft)) << "the draft was written on the window's thread";

    // While the service is slow to take the note, the draft holds the text.
    FFake.SetFault({TFakeFaultKind::Slow, 1500, 1, "createNote"});
    held->Release();
    EXPECT_TRUE(ProcessEventsUntil([&] { return QFileInfo::exists(draft) || result.has_value(); }));
    EXPECT_FALSE(result.has_value());
    TEditTextNoteData written;
    ASSERT_EQ(LoadJsonRecord(draft, written).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(written.contentText, "the words of the draft");
    ASSERT_TRUE(ProcessEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, "");
    EXPECT_FALSE(QFileInfo::exists(draft));
    EXPECT_EQ(PostedCount("Drafted"), 1);
}

// Exit App asks every editor with unsaved text first: Cancel leaves everything as it was;
// Yes posts and ends the program once the post has gone, and a failed post ends nothing;
// No ends at once and gives the draft up.
TEST_F(NoteEditFormTest, ExitAsksEveryChangedEditorFirst)
{
    int exits = 0;
    THideForm tray(false);
    tray.SetMainForm({FForm.get(), [] {}, [&] { ++exits; }, AskEditorsBeforeExit});
    const QString question = "The note has been changed. Do you want to save the note?";
    const auto typed = [&](const QString &ATitle) {
        TNoteEditForm *editor = Open({}, {}, FAlice, {}, ATitle, {});
        QApplication::setActiveWindow(editor);
        NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->setFocus();
        NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->insertPlainText("words of " + ATitle);
        EXPECT_TRUE(editor->IsModified());
        return QPointer<TNoteEditForm>(editor);
    };

    QPointer<TNoteEditForm> kept = typed("Kept");
    QPointer<TNoteEditForm> other = typed("Other");
    {
        TMessageBoxAnswer cancel(QMessageBox::Cancel);
        tray.Close();
        EXPECT_EQ(cancel.Texts, QStringList{question});
    }
    EXPECT_EQ(exits, 0);
    ASSERT_TRUE(kept && other);
    EXPECT_TRUE(kept->isVisible() && kept->IsModified());
    EXPECT_TRUE(other->isVisible() && other->IsModified());
    EXPECT_EQ(NamedChild<QPlainTextEdit>(*kept, "ContentMemo")->toPlainText(), "words of Kept");

    // Yes, and the service refuses the note: nothing ends, the editor says why.
    FFake.SetFault({TFakeFaultKind::InvalidAuth, 0, 1, "createNote"});
    {
        TMessageBoxAnswer yes(QMessageBox::Yes);
        tray.Close();
        // Two questions, then the failure's message; the other note goes and its editor closes.
        EXPECT_TRUE(ProcessEventsUntil([&] {
            return yes.Texts.size() == 3 && (!kept || !kept->IsPosting()) && (!other || !other->IsPosting());
        }));
    }
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return bool(kept) != bool(other); }));
    EXPECT_EQ(PostedCount("Kept") + PostedCount("Other"), 1);

    // Yes, and the posts go: the program ends once both have gone.
    FFake.SetFault({});
    {
        TMessageBoxAnswer yes(QMessageBox::Yes);
        tray.Close();
        EXPECT_TRUE(ProcessEventsUntil([&] { return exits == 1; }));
    }
    EXPECT_EQ(PostedCount("Kept"), 1);
    EXPECT_EQ(PostedCount("Other"), 1);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !kept && !other; }));

    // No ends at once, and the draft goes with the text.
    QPointer<TNoteEditForm> dropped = typed("Dropped");
    ASSERT_TRUE(dropped);
    dropped->SaveDraft();
    const QString draft = dropped->DraftFileName();
    ASSERT_TRUE(ProcessEventsUntil([&] { return QFileInfo::exists(draft); }));
    {
        TMessageBoxAnswer no(QMessageBox::No);
        tray.Close();
        EXPECT_EQ(no.Texts, QStringList{question});
    }
    EXPECT_EQ(exits, 2);
    EXPECT_EQ(PostedCount("Dropped"), 0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !QFileInfo::exists(draft); }));
}

// Exit App and the tray's Exit while a post is under way wait for it, as after Yes, and ask
// nothing: the program ends once the note has gone. A refused conversion ends nothing, the
// editor says why, and a later post of that editor does not end the program either.
TEST_F(NoteEditFormTest, ExitWaitsForAPostUnderWay)
{
    int exits = 0;
    THideForm tray(false);
    tray.SetMainForm({FForm.get(), [] {}, [&] { ++exits; }, AskEditorsBeforeExit});
    FForm->SetOnExitApp([&] { tray.Close(); });
    const struct {
        const char *Label;
        bool FromTray;
        bool Refused;
    } cases[] = {{"Exit App, the note goes", false, false}, {"the tray's Exit, the conversion is refused", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        exits = 0;
        THeldConverter held;
        held.RefusesFirst = c.Refused;
        const std::string title = c.Label;
        TNoteEditForm *editor = ShowNoteEditForm(HoldingConversions(FForm->NoteEditHost(), held), {}, {}, FAlice, {},
                                                 QString::fromStdString(title), "words under way");
        ASSERT_NE(editor, nullptr);
        QPointer<TNoteEditForm> guard(editor);
        std::optional<QString> result;
        QObject receiver;
        QObject::connect(editor, &TNoteEditForm::PostFinished, &receiver,
                         [&](const QString &AMessage) { result = AMessage; });
        ASSERT_TRUE(editor->PostNote(true));
        ASSERT_TRUE(ProcessEventsUntil([&] { return held.Started().size() == 1; }));

        TMessageBoxAnswer answers(QMessageBox::Ok);
        if (c.FromTray)
            tray.popTrayExitClick();
        else
            FForm->findChild<QAction *>("mnExitApp")->trigger();
        EXPECT_EQ(exits, 0) << "the program ended while the note was being made";
        ASSERT_TRUE(guard);
        EXPECT_TRUE(editor->IsPosting());
        held.Release();
        ASSERT_TRUE(ProcessEventsUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(answers.Texts.isEmpty()) << answers.Texts.join('\n').toStdString();
        if (!c.Refused) {
            EXPECT_EQ(*result, "");
            EXPECT_EQ(exits, 1);
            EXPECT_EQ(PostedCount(title), 1);
            EXPECT_TRUE(ProcessEventsUntil([&] { return guard.isNull(); }));
            continue;
        }
        EXPECT_FALSE(result->isEmpty());
        EXPECT_EQ(exits, 0) << "the program ended although the note was not posted";
        ASSERT_TRUE(guard);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_FALSE(editor->IsPosting());
        EXPECT_EQ(editor->StatusText(), *result);
        EXPECT_EQ(PostedCount(title), 0);

        // The next post is the user's own: it closes the editor and leaves the program.
        EXPECT_EQ(Post(editor, true), "");
        EXPECT_TRUE(ProcessEventsUntil([&] { return guard.isNull(); }));
        EXPECT_EQ(PostedCount(title), 1);
        EXPECT_EQ(exits, 0) << "an exit cancelled by the refusal ended the program later";
    }
}

// A text handed over to an editor whose Post failed, nothing typed: closing it asks nothing
// and leaves no draft of that Post behind, neither at the program's end nor on Ctrl+W.
TEST_F(NoteEditFormTest, AnUntouchedEditorLeavesNoDraftOfAFailedPost)
{
    int exits = 0;
    THideForm tray(false);
    tray.SetMainForm({FForm.get(), [] {}, [&] { ++exits; }, AskEditorsBeforeExit});
    for (const bool atExit : {false, true}) {
        SCOPED_TRACE(atExit ? "at the program's end" : "Ctrl+W");
        TNoteEditForm *editor = Open({}, {}, FAlice, {}, "Handed over", "the file's words");
        ASSERT_NE(editor, nullptr);
        QPointer<TNoteEditForm> guard(editor);
        FFake.SetFault(TFakeFault(TFakeFaultKind::InvalidAuth, 0, 1, "createNote"));
        EXPECT_FALSE(Post(editor, true).isEmpty());
        FFake.ClearFault();
        const QString draft = editor->DraftFileName();
        ASSERT_FALSE(draft.isEmpty());
        ASSERT_TRUE(QFileInfo::exists(draft));
        EXPECT_FALSE(editor->IsModified());

        TMessageBoxAnswer answers(QMessageBox::Cancel);
        if (atExit) {
            tray.Close();
            EXPECT_EQ(exits, 1);
            EXPECT_FALSE(QFileInfo::exists(draft));
            ASSERT_TRUE(guard);
        }
        NamedChild<QAction>(*editor, "mnClose")->trigger();
        EXPECT_TRUE(ProcessEventsUntil([&] { return guard.isNull(); }));
        EXPECT_TRUE(answers.Texts.isEmpty()) << answers.Texts.join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(draft));
        EXPECT_TRUE(QDir(FForm->UnfinishedNoteDir()).entryList({"*.json"}, QDir::Files).isEmpty());
    }
    EXPECT_EQ(PostedCount("Handed over"), 0);
}

// Words typed while a Post & Close is on its way would go with the window: once the post
// is done, what the window showed is what arrived, or the window is still there and
// counts the words as a change.
TEST_F(NoteEditFormTest, WordsTypedDuringAPostAreNotLostWithTheWindow)
{
    FFake.SetFault(TFakeFault(TFakeFaultKind::Slow, 30000, 1, "createNote"));
    TNoteEditForm *editor = Open({}, {}, FAlice, {}, "Posted as shown", "the text as shown");
    ASSERT_NE(editor, nullptr);
    QPointer<TNoteEditForm> guard(editor);
    std::optional<QString> result;
    QObject receiver;
    QObject::connect(editor, &TNoteEditForm::PostFinished, &receiver, [&](const QString &AMessage) { result = AMessage; });
    ASSERT_TRUE(editor->PostNote(true));
    ASSERT_TRUE(ProcessEventsUntil([&] { return FFake.HeldCalls() == 1; }, 10000)) << "the note never left";

    auto *title = NamedChild<QLineEdit>(*editor, "TitleEdit");
    auto *text = NamedChild<QPlainTextEdit>(*editor, "ContentMemo");
    title->setFocus();
    QTest::keyClicks(title, " and more");
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, " and more words");
    const QString shownTitle = title->text();
    const QString shownText = text->toPlainText();

    FFake.ReleaseSlowCalls();
    ASSERT_TRUE(ProcessEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, "");
    ProcessEventsUntil([&] { return guard.isNull() || !guard->isVisible(); }, 1000);
    if (guard && guard->isVisible()) {
        EXPECT_TRUE(guard->IsModified()) << "closing would drop the typed words without a question";
        return;
    }
    std::vector<edam::Note> arrived;
    for (const auto &note : NotesOf("s1", FAliceToken))
        if (QString::fromStdString(note.title).startsWith("Posted as shown"))
            arrived.push_back(note);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].title, shownTitle.toStdString());
    EXPECT_EQ(QString::fromStdString(EnmlPlainText(arrived[0].content)).trimmed().toStdString(), shownText.toStdString());
}
