// The note view's commands for the attributes window and the notebook-and-tags
// dialog, run from its menu and from the note window's keys.
#include "NoteDialogFixture.h"

#include "app/GuiMainForm.h"
#include "app/notes/NoteAttributeForm.h"
#include "app/notes/NoteForm.h"
#include "app/notes/NoteFrame.h"
#include "app/notes/NotebookTagUpdateForm.h"
#include "support/NamedChild.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <set>

using namespace notedialogs;
using testsupport::NamedChild;
using testsupport::ProcessEventsUntil;
using namespace std::chrono_literals;

// Adds a main form to host note frames and a plain page file that every frame build returns.
class NoteDialogFrameTest : public NoteDialogFixture {
protected:
    void SetUp() override
    {
        NoteDialogFixture::SetUp();
        TMainFormOptions options;
        options.Arguments = {"/NA"};
        options.ProgramDir = PathOf("program");
        // Upper bound on how long the main form waits for its workers to stop.
        options.WorkerStopBound = 2000ms;
        Form = std::make_unique<TGuiMainForm>(options);
        Page = WriteFile("page.html", "<html><body>page</body></html>");
    }

    void TearDown() override
    {
        // The main form is destroyed before the base teardown, so its frames and windows go first.
        Form.reset();
        NoteDialogFixture::TearDown();
    }

    // A frame whose pages are a plain file; the builds are counted.
    TNoteFrame *MakeFrame(TTavroEvernoteItem &AItem)
    {
        // Parented to the main form's host; callers may take ownership with unique_ptr or leave it
        // to the host.
        auto *frame = new TNoteFrame(Form->NoteFrameHost());
        // Every build is counted; a call with USN -1 also counts as a forced build, which the
        // filing test expects exactly once.
        frame->SetPageBuilder([this](TTavroEvernoteItem &, qint32 AUsn) {
            Builds.fetch_add(1);
            if (AUsn == -1)
                ForcedBuilds.fetch_add(1);
            return Page;
        });
        frame->LoadEvernoteItem(&AItem, false);
        // Waits for the load to finish so the actions' enabled state is settled.
        EXPECT_TRUE(ProcessEventsUntil([frame] { return !frame->NoteBusy(); }));
        return frame;
    }

    std::unique_ptr<TGuiMainForm> Form;
    QString Page;
    std::atomic<int> Builds{0};
    std::atomic<int> ForcedBuilds{0};
};

TEST_F(NoteDialogFrameTest, MenuItemsStandBeforeTheTrashItemsAndFollowTheNote)
{
    auto item = ItemFor(PlanGuid);
    std::unique_ptr<TNoteFrame> frame(MakeFrame(*item));
    QStringList names;
    for (QAction *action : frame->Menu()->actions())
        names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    const qsizetype at = names.indexOf("popUpdateNotebookTag");
    ASSERT_GE(at, 0);
    // The two commands come right before a separator and the move-to-trash item.
    EXPECT_EQ(names.mid(at, 4), (QStringList{"popUpdateNotebookTag", "popAttributeForm", "-", "popMoveTrash"}));
    // "&&" shows a literal ampersand, while a single "&" marks the mnemonic letter.
    EXPECT_EQ(NamedChild<QAction>(*frame, "popUpdateNotebookTag")->text(), "&Notebook && Tags...");
    EXPECT_EQ(NamedChild<QAction>(*frame, "popUpdateNotebookTag")->shortcut(), QKeySequence("Ctrl+Shift+M"));
    EXPECT_EQ(NamedChild<QAction>(*frame, "popAttributeForm")->text(), "Att&ributes...");
    EXPECT_EQ(NamedChild<QAction>(*frame, "popAttributeForm")->shortcut(), QKeySequence("Ctrl+Shift+I"));
    EXPECT_EQ(frame->MenuAction("popAttributeForm"), NamedChild<QAction>(*frame, "popAttributeForm"));
    // Enabled as soon as the note is shown, without the menu having popped up.
    EXPECT_TRUE(NamedChild<QAction>(*frame, "popAttributeForm")->isEnabled());
    EXPECT_TRUE(NamedChild<QAction>(*frame, "popUpdateNotebookTag")->isEnabled());

    // A linked notebook's note: attributes yes, filing no.
    auto shared = ItemFor(SharedGuid, LinkedNotebook());
    frame->LoadEvernoteItem(shared.get(), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !frame->NoteBusy(); }));
    EXPECT_TRUE(NamedChild<QAction>(*frame, "popAttributeForm")->isEnabled());
    EXPECT_FALSE(NamedChild<QAction>(*frame, "popUpdateNotebookTag")->isEnabled());
    // The zero-delay timer fires inside any modal loop the action starts, so modal stays false
    // only if no dialog opened.
    bool modal = false;
    QTimer::singleShot(0, [&] { modal = QApplication::activeModalWidget() != nullptr; });
    NamedChild<QAction>(*frame, "popUpdateNotebookTag")->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(modal);

    // With no note loaded, both commands are disabled.
    frame->FreeEvernoteItem();
    EXPECT_FALSE(NamedChild<QAction>(*frame, "popAttributeForm")->isEnabled());
    EXPECT_FALSE(NamedChild<QAction>(*frame, "popUpdateNotebookTag")->isEnabled());
}

TEST_F(NoteDialogFrameTest, AttributesOpenFromTheMenuAndFromTheNoteWindowsKey)
{
    auto item = ItemFor(PlanGuid);
    // Left to the host, which owns it through its parent.
    TNoteFrame *frame = MakeFrame(*item);
    NamedChild<QAction>(*frame, "popAttributeForm")->trigger();
    TNoteAttributeForm *attributes = FindNoteAttributeForm(Form.get(), *item);
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(attributes->isVisible());
    EXPECT_EQ(NamedChild<QTreeWidget>(*attributes, "AttributeListView")->topLevelItem(0)->text(1), "Plan");
    attributes->close();
    // Runs the deferred deletion so the lookup no longer finds the closed window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(FindNoteAttributeForm(Form.get(), *item), nullptr);

    auto window = std::make_unique<TNoteForm>();
    // A note window built around the same frame; its ActAttribute action opens the window through
    // that frame.
    window->SetNoteFrame(frame);
    NamedChild<QAction>(*window, "ActAttribute")->trigger();
    EXPECT_TRUE(FindNoteAttributeForm(Form.get(), *item));
    EXPECT_EQ(Form->findChildren<TNoteAttributeForm *>().size(), 1);
}

TEST_F(NoteDialogFrameTest, FilingFromTheMenuUpdatesTheServiceAndReloadsTheNote)
{
    auto item = ItemFor(PlanGuid);
    std::unique_ptr<TNoteFrame> frame(MakeFrame(*item));
    ASSERT_EQ(ForcedBuilds.load(), 0);
    QString caption;
    // Runs inside the dialog's modal loop: it unchecks urgent, picks the second notebook and
    // clicks Update.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TNotebookTagUpdateForm *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        caption = dialog->windowTitle();
        const auto found =
            NamedChild<QTreeWidget>(*dialog, "TagTreeView")->findItems("urgent", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        found.first()->setCheckState(0, Qt::Unchecked);
        NamedChild<QComboBox>(*dialog, "NotebookComboBox")->setCurrentIndex(1);
        NamedChild<QPushButton>(*dialog, "UpdateButton")->click();
    });
    // Should the dialog not be driven, it is not left hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    guard.start(20000);
    // Blocks until the modal dialog closes.
    NamedChild<QAction>(*frame, "popUpdateNotebookTag")->trigger();
    EXPECT_EQ(caption, "Plan");
    const auto stored = Fake.FindNote(PlanGuid);
    EXPECT_EQ(stored->notebookGuid, Projects);
    EXPECT_EQ(stored->tagGuids, std::vector<std::string>{Todo});
    // The reload after filing is a forced build, and it must happen exactly once.
    EXPECT_TRUE(ProcessEventsUntil([&] { return ForcedBuilds.load() == 1 && !frame->NoteBusy(); }));
}
