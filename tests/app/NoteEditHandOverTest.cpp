// A later start of the real program with "/n" and its switches, run from another folder with
// relative paths, fills a new-note editor in the running instance, which then posts; the
// tray's "Create &Note..." opens one too.
#include "app/FirstInstance.h"
#include "app/GuiMainForm.h"
#include "app/HideForm.h"
#include "app/StartUp.h"
#include "app/notes/NoteEditForm.h"
#include "evernote/EvernoteClient.h"
#include "evernote/JsonFile.h"
#include "foundation/MutexCheck.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"
#include "support/LaterStart.h"
#include "support/NamedChild.h"

#include <FakeEvernote.h>
#include <FakeSampleData.h>
#include <NoteStore.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::NamedChild;
using testsupport::ProcessEventsUntil;
namespace edam = evernote::edam;

namespace {

QList<TNoteEditForm *> Editors()
{
    QList<TNoteEditForm *> list;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *editor = qobject_cast<TNoteEditForm *>(w); editor && editor->isVisible())
            list << editor;
    return list;
}

} // namespace

class NoteEditHandOverTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();
        ASSERT_TRUE(FRuntime.isValid());
        SetEnv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
        const QString pref = PrefDir();
        FAccounts = FillSampleData(FFake);
        ASSERT_TRUE(FFake.Start());
        TEvernoteAccountList list;
        for (const TSampleAccount &a : FAccounts) {
            TEvernoteAccount entry;
            entry.token = QString::fromStdString(a.Token);
            entry.shard = QString::fromStdString(a.Shard);
            entry.storeUrl = QString::fromStdString(FFake.NoteStoreUrl(a.Shard));
            entry.userid = a.UserId;
            entry.expiry = QDateTime::currentDateTime().addDays(1);
            list.accounts.append(entry);
        }
        ASSERT_TRUE(SaveJsonRecord(pref + "/accounts.json", list, TJsonFileKind::Secret));

        FGuard = std::make_unique<TMutexCheck>(startup::MutexName);
        ASSERT_FALSE(FGuard->AlreadyExists());
        TMainFormOptions options;
        options.ProgramDir = QStringLiteral(SORVANEL_TEST_DATA "/../../resources");
        options.Converter.Program = QStringLiteral(SORVANEL_CONVERTER_PROGRAM);
        options.WorkerStopBound = 2000ms;
        FInstance = std::make_unique<TFirstInstance>(*FGuard, options);
        FInstance->ShowAtStart();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !FInstance->MainForm().NotebookTreeView()->IsBuilding(); }));
    }

    void TearDown() override
    {
        for (TNoteEditForm *editor : Editors()) {
            editor->ResetModified();
            editor->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FInstance.reset();
        FGuard.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FFake.Stop();
        ConfigFolderTest::TearDown();
    }

    bool RunLaterStart(const QStringList &AArgs, const QString &AWorkingDir)
    {
        return testsupport::RunLaterStart(QStringLiteral(SORVANEL_PROGRAM), AArgs, testsupport::OffscreenEnvironment(),
                                          AWorkingDir);
    }

    QTemporaryDir FRuntime;
    TFakeEvernote FFake;
    std::vector<TSampleAccount> FAccounts;
    std::unique_ptr<TMutexCheck> FGuard;
    std::unique_ptr<TFirstInstance> FInstance;
};

TEST_F(NoteEditHandOverTest, LaterStartWithNewNoteSwitchesFillsAnEditorThatPosts)
{
    const TSampleAccount &ben = FAccounts.at(1);
    WriteFile("elsewhere/scan.png", QByteArray("\x89PNG\r\n\x1a\n scan", 14));
    WriteFile("elsewhere/notes/text.md", "# Heading\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    ASSERT_TRUE(RunLaterStart({"/n", "/u=" + QString::number(ben.UserId), "/nb", "private", "/t", "plan", "/a",
                               "scan.png", "/i", "From the shell", "/s", "notes/text.md"},
                              PathOf("elsewhere")));
    ASSERT_TRUE(ProcessEventsUntil([] { return Editors().size() == 1; }));
    TNoteEditForm *editor = Editors().front();
    EXPECT_EQ(NamedChild<QComboBox>(*editor, "AccountComboBox")->currentText(), "ben");
    EXPECT_EQ(NamedChild<QComboBox>(*editor, "NotebookComboBox")->currentText(), "Private");
    EXPECT_EQ(NamedChild<QTextEdit>(*editor, "TagRichEdit")->toPlainText(), "plan");
    EXPECT_EQ(NamedChild<QLineEdit>(*editor, "TitleEdit")->text(), "From the shell");
    EXPECT_EQ(editor->GetFileList(), QStringList{QFileInfo(PathOf("elsewhere/scan.png")).canonicalFilePath()});
    EXPECT_TRUE(NamedChild<QPlainTextEdit>(*editor, "ContentMemo")->toPlainText().startsWith("# Heading"));
    // The main window was not asked to come forward and searched nothing.
    EXPECT_TRUE(FInstance->MainForm().SearchWordsBox()->text().isEmpty());

    NamedChild<QComboBox>(*editor, "MarkdownComboBox")->setCurrentIndex(2);
    std::optional<QString> result;
    QObject::connect(editor, &TNoteEditForm::PostFinished, [&](const QString &AMessage) { result = AMessage; });
    ASSERT_TRUE(editor->PostNote(true));
    ASSERT_TRUE(ProcessEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, "");
    EXPECT_TRUE(ProcessEventsUntil([] { return Editors().isEmpty(); }));

    TNoteStoreClient store(QString::fromStdString(FFake.NoteStoreUrl(ben.Shard)));
    edam::NoteFilter filter;
    filter.__set_words("shell");
    edam::NotesMetadataResultSpec spec;
    spec.__set_includeTitle(true);
    edam::NotesMetadataList found;
    store->findNotesMetadata(found, ben.Token, filter, 0, 10, spec);
    ASSERT_EQ(found.notes.size(), 1u);
    const auto note = FFake.FindNote(found.notes.front().guid);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->title, "From the shell");
    EXPECT_EQ(note->resources.size(), 1u);
    EXPECT_NE(note->content.find("<table>"), std::string::npos) << note->content;
}

TEST_F(NoteEditHandOverTest, TrayCreateNoteOpensAnEditor)
{
    QMenu *menu = FInstance->Tray().TaskTrayMenu();
    QAction *create = menu->findChild<QAction *>("popCreateNote");
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(create->isEnabled());
    create->trigger();
    ASSERT_EQ(Editors().size(), 1);
    EXPECT_EQ(NamedChild<QComboBox>(*Editors().front(), "AccountComboBox")->count(), 2);
}
