/*
 * Drives the main window against a fake Evernote service to test the shortcut toolbar and its
 * controller. It covers loading "shortcut.json" into buttons and separators, clicks that search or
 * open notes, the popup menu's separator and delete commands, Shift-drag reordering, the
 * result-list menu that adds shortcuts, and save failures. The fixture seeds two users and their
 * tokens in "accounts.json" before any window exists. MakeForm then builds the window, waits for
 * the tree and the first search to finish, and swaps the controller's question hooks for scripted
 * ones. Helpers read both the toolbar and the saved file as name lists, so each step can compare
 * the two.
 */
#include "app/FavoriteList.h"
#include "app/FindResultList.h"
#include "app/GuiMainForm.h"
#include "app/NotebookTree.h"
#include "app/SearchController.h"
#include "app/ShortcutController.h"
#include "app/ShortcutToolBar.h"
#include "app/notes/NotePageControl.h"
#include "evernote/JsonFile.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <FakeEvernote.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::ProcessEventsFor;
using testsupport::ProcessEventsUntil;

namespace {

// Sets only the name and account fields. An empty name is a separator, shown as "|" by both
// SavedNames and ButtonNames.
TFavoriteRecord Shortcut(const QString &AName, const QString &AShard = {}, qint32 AUserId = 0)
{
    TFavoriteRecord r;
    r.name = AName;
    r.shard = AShard;
    r.userId = AUserId;
    return r;
}

// Sends a synthetic left-button event straight to the widget. No button is held on release and the
// left button is held otherwise, matching a real press, move and release; AKeys carries Shift for
// the drag tests.
void SendMouse(QWidget *AWidget, QEvent::Type AType, const QPoint &APos, Qt::KeyboardModifiers AKeys)
{
    const Qt::MouseButtons held = AType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(AType, QPointF(APos), QPointF(AWidget->mapToGlobal(APos)), Qt::LeftButton, held, AKeys);
    QApplication::sendEvent(AWidget, &event);
}

} // namespace

// The main window against the fake service: alice (s1) with a notebook, a stack, a tag and
// bob's notebook linked, and bob (s2). Shortcuts come from "shortcut.json".
class ShortcutToolBarTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();
        FPref = PrefDir();

        alice = FFake.AddUser("alice", "s1");
        bob = FFake.AddUser("bob", "s2");
        inbox = FFake.AddNotebook(alice, "Inbox", {}, true);
        // "Plans" is in the stack "Work", which gives the tree the path alice/Notebook/Work/Plans.
        plans = FFake.AddNotebook(alice, "Plans", "Work");
        todo = FFake.AddTag(alice, "todo");
        for (int i = 0; i < 3; ++i) {
            auto note = TFakeEvernote::MakeNote("Rocket " + std::to_string(i), "<p>rocket</p>", inbox);
            // The three notes get distinct update times.
            note.__set_updated(2000000 + i * 1000);
            noteGuids.push_back(FFake.AddNote(alice, note));
        }
        recipes = FFake.AddNotebook(bob, "Recipes");
        soupNote = FFake.AddNote(bob, TFakeEvernote::MakeNote("Soup", "<p>soup</p>", recipes));
        // Bob shares "Recipes" with alice, and it appears in alice's tree as
        // alice/LinkedNotebook/Bob's recipes.
        FFake.ShareNotebook(bob, recipes, alice, "Bob's recipes");
        ASSERT_TRUE(FFake.Start());

        TEvernoteAccountList list;
        // Each account gets a token valid for a year on the fake service. The list is saved as a
        // secret record before the window exists, so both accounts are available at start.
        for (auto [id, shard] : {std::pair{alice, "s1"}, std::pair{bob, "s2"}}) {
            const std::string token = TFakeEvernote::MakeToken(
                shard, id, 0, QDateTime::currentMSecsSinceEpoch() + 365LL * 24 * 3600 * 1000);
            FFake.AddToken(id, token);
            TEvernoteAccount entry;
            entry.token = QString::fromStdString(token);
            entry.shard = shard;
            entry.storeUrl = QString::fromStdString(FFake.NoteStoreUrl(shard));
            entry.userid = id;
            entry.expiry = QDateTime::currentDateTime().addDays(1);
            list.accounts.append(entry);
        }
        // The file must be written before MakeForm, since the window reads it when it is built.
        ASSERT_TRUE(SaveJsonRecord(FPref + "/accounts.json", list, TJsonFileKind::Secret));
    }
    void TearDown() override
    {
        // The window goes first so that none of its work still calls the fake service when it
        // stops.
        FForm.reset();
        FFake.Stop();
        ConfigFolderTest::TearDown();
    }

    void WriteShortcuts(const QList<TFavoriteRecord> &AList)
    {
        TFavoriteRecordList file;
        file.favorites = AList;
        ASSERT_TRUE(SaveJsonRecord(FPref + "/shortcut.json", file));
    }
    // Reads the file rather than memory, so a check sees what was really written.
    QStringList SavedNames() const
    {
        TFavoriteRecordList file;
        EXPECT_EQ(LoadJsonRecord(FPref + "/shortcut.json", file).Status, TJsonFileStatus::Loaded);
        QStringList names;
        for (const TFavoriteRecord &r : file.favorites)
            names << (r.name.isEmpty() ? QStringLiteral("|") : r.name);
        return names;
    }
    // Items() lists separators as non-button widgets, which show here as "|".
    QStringList ButtonNames() const
    {
        QStringList names;
        for (QWidget *item : ToolBar()->Items()) {
            auto *button = qobject_cast<QToolButton *>(item);
            names << (button ? button->text() : QStringLiteral("|"));
        }
        return names;
    }

    // The window with its tree built; the build's own first search is over.
    void MakeForm()
    {
        TMainFormOptions options;
        options.ProgramDir = PathOf("program");
        options.WorkerStopBound = 2000ms;
        FForm = std::make_unique<TGuiMainForm>(options);
        // No pauses while building, and a 150 ms delay before a tree selection change starts its
        // search. The click test depends on this delay.
        FForm->NotebookTreeView()->SetBuildPause(0ms);
        FForm->NotebookTreeView()->SetChangeDelay(150ms);
        FForm->resize(1200, 700);
        FForm->show();
        ASSERT_TRUE(ProcessEventsUntil([this] { return !FForm->NotebookTreeView()->IsBuilding(); }));
        // The linked notebook node is added after the build, so the test waits for it separately.
        ASSERT_TRUE(ProcessEventsUntil([this] { return Node("alice/LinkedNotebook/Bob's recipes") != nullptr; }));
        WaitIdle();
        // The real hooks are kept, so tests of the actual dialogs can put them back.
        FDefaultHooks = Shortcuts().Hooks;
        // Records "caption|prompt|proposed value" and answers from Answers in order. An empty
        // Answers acts as a cancel.
        Shortcuts().Hooks.InputQuery = [this](const QString &ACaption, const QString &APrompt, QString &AValue) {
            Asked << ACaption + "|" + APrompt + "|" + AValue;
            if (Answers.isEmpty())
                return false;
            AValue = Answers.takeFirst();
            return true;
        };
        // Records the question text and answers with ConfirmAnswer, which is false unless a test
        // sets it.
        Shortcuts().Hooks.Confirm = [this](const QString &AText) {
            Asked << AText;
            return ConfirmAnswer;
        };
    }

    TShortcutToolBar *ToolBar() const { return FForm->ShortcutToolBar(); }
    TShortcutController &Shortcuts() const { return FForm->Shortcuts(); }
    // Walks from the top-level item through the children by column-0 text. It returns null as soon
    // as a part is missing.
    QTreeWidgetItem *Node(const QString &APath) const
    {
        const QStringList parts = APath.split('/');
        QTreeWidget *tree = FForm->NotebookTreeView();
        QTreeWidgetItem *node = nullptr;
        for (int i = 0; i < tree->topLevelItemCount() && !node; ++i)
            if (tree->topLevelItem(i)->text(0) == parts[0])
                node = tree->topLevelItem(i);
        for (int p = 1; p < parts.size() && node; ++p) {
            QTreeWidgetItem *next = nullptr;
            for (int c = 0; c < node->childCount() && !next; ++c)
                if (node->child(c)->text(0) == parts[p])
                    next = node->child(c);
            node = next;
        }
        return node;
    }
    // The toolbar lays out rebuilt buttons once events run.
    QWidget *Item(int AIndex) const
    {
        // Rebuilt buttons are laid out only once events run. value() gives null for an index past
        // the end.
        QCoreApplication::processEvents();
        return ToolBar()->Items().value(AIndex);
    }
    QPoint CentreOf(int AIndex) const { return Item(AIndex)->geometry().center(); }

    // No search page is under way and the tree's pending change has passed.
    void WaitIdle()
    {
        for (int round = 0; round < 2; ++round) {
            ProcessEventsFor(250);
            ASSERT_TRUE(ProcessEventsUntil(
                [this] { return !FForm->FindWaitTimer()->isActive() && QApplication::overrideCursor() == nullptr; },
                15000));
        }
    }

    TFakeEvernote FFake;
    int32_t alice = 0, bob = 0;
    std::string inbox, plans, todo, recipes, soupNote;
    std::vector<std::string> noteGuids;
    std::unique_ptr<TGuiMainForm> FForm;
    QStringList Asked, Answers;
    bool ConfirmAnswer = false;
    TShortcutController::THooks FDefaultHooks;
    QString FPref;
};

TEST_F(ShortcutToolBarTest, StartUpShowsEveryKindWithImageHintAndSeparator)
{
    const QString s1 = "s1", a = QString::number(alice);
    QList<TFavoriteRecord> list;
    TFavoriteRecord words = Shortcut("Rockets");
    words.words = "rocket";
    list << words << Shortcut("");
    TFavoriteRecord notebook = Shortcut("Inbox & more", s1, alice);
    notebook.notebookGuid = QString::fromStdString(inbox);
    notebook.words = "rocket";
    TFavoriteRecord note = Shortcut("A note", s1, alice);
    note.noteGuid = QString::fromStdString(noteGuids[0]);
    TFavoriteRecord stack = Shortcut("<b>Work</b>", s1, alice);
    stack.stack = "Work";
    list << notebook << note << stack;
    WriteShortcuts(list);
    MakeForm();

    // "&" is shown as it stands and markup as plain text.
    EXPECT_EQ(ButtonNames(), QStringList({"Rockets", "|", "Inbox && more", "A note", "<b>Work</b>"}));
    // A separator is an 8-pixel-wide item.
    EXPECT_EQ(Item(1)->width(), 8);
    auto *notebookButton = qobject_cast<QToolButton *>(Item(2));
    ASSERT_NE(notebookButton, nullptr);
    EXPECT_EQ(notebookButton->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_FALSE(notebookButton->icon().isNull());
    const QString hint = notebookButton->toolTip();
    EXPECT_TRUE(hint.contains("rocket") && hint.contains("s1/" + a)) << hint.toStdString();
    EXPECT_TRUE(qobject_cast<QToolButton *>(Item(0))->toolTip().contains("rocket"));
    EXPECT_FALSE(qobject_cast<QToolButton *>(Item(0))->toolTip().contains("s1/"));
    EXPECT_TRUE(qobject_cast<QToolButton *>(Item(4))->toolTip().contains("s1/" + a));
    // Each item carries its own list position, with separators counted.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Item(i)->property(TShortcutToolBar::IndexProperty).toInt(), i);

    // The buttons show their images: the notebook's green cover beside its caption.
    const QImage shot = ToolBar()->grab().toImage();
    // Samples a 22 by 22 area set 3 pixels inside the button's top left corner.
    const QRect icon(notebookButton->geometry().topLeft() + QPoint(3, 3), QSize(22, 22));
    int green = 0;
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x) {
            // Scales by grab size over widget size, so a high-DPI grab maps back to widget
            // coordinates.
            const QColor c = shot.pixelColor(x * shot.width() / ToolBar()->width(), y * shot.height() / ToolBar()->height());
            // Counts clearly green pixels only; more than 20 are required.
            green += c.green() > 120 && c.red() < 90 && c.blue() < 120;
        }
    EXPECT_GT(green, 20);
}

TEST_F(ShortcutToolBarTest, ClickSearchesAtOnceOrAfterTheTreeDelayOrOpensTheNote)
{
    TFavoriteRecord words = Shortcut("Words");
    words.words = "rocket";
    TFavoriteRecord notebook = Shortcut("Inbox", "s1", alice);
    notebook.notebookGuid = QString::fromStdString(inbox);
    TFavoriteRecord notebookWords = notebook;
    notebookWords.name = "Inbox words";
    notebookWords.words = "rocket 1";
    TFavoriteRecord trash = Shortcut("Trash", "s1", alice);
    trash.words = "old";
    TFavoriteRecord note = Shortcut("Note", "s1", alice);
    // Never the first note of a search here, so no search has opened it already.
    note.noteGuid = QString::fromStdString(noteGuids[0]);
    TFavoriteRecord linkedNote = Shortcut("Soup", "s2", bob);
    linkedNote.noteGuid = QString::fromStdString(soupNote);
    linkedNote.linkedNotebookGuid = QString::fromStdString(recipes);
    TFavoriteRecord stranger = Shortcut("Stranger", "s9", 99);
    stranger.words = "alien";
    TFavoriteRecord strangerNote = Shortcut("Stranger note", "s9", 99);
    // A note guid that no signed-in account holds.
    strangerNote.noteGuid = "0a1b2c3d-0000-0000-0000-000000000099";
    WriteShortcuts({words, notebook, notebookWords, trash, note, linkedNote, stranger, strangerNote});
    MakeForm();
    QTreeWidget *tree = FForm->NotebookTreeView();
    QLineEdit *box = FForm->SearchWordsBox();
    // QToolButton::click emits the same signals as a user's click.
    const auto click = [this](int AIndex) { qobject_cast<QToolButton *>(Item(AIndex))->click(); };

    // Words alone: no node, the selected node is searched at once with the words.
    tree->setCurrentItem(Node("alice/Notebook/Work/Plans"));
    WaitIdle();
    quint32 before = FForm->Search().SearchIndex();
    // The words-only shortcut searches at once: the index rises, the selection stays and no wait
    // timer runs.
    click(0);
    EXPECT_GT(FForm->Search().SearchIndex(), before);
    EXPECT_EQ(box->text(), "rocket");
    EXPECT_EQ(tree->currentItem(), Node("alice/Notebook/Work/Plans"));
    EXPECT_FALSE(FForm->FindWaitTimer()->isActive());
    WaitIdle();

    // A node elsewhere is selected and searched after the tree's delay; empty words keep
    // the box's words.
    before = FForm->Search().SearchIndex();
    // A notebook without words only selects the node. The index stays until the tree's 150 ms
    // delay passes, and the box keeps "rocket", which finds all 3 notes.
    click(1);
    EXPECT_EQ(FForm->Search().SearchIndex(), before);
    EXPECT_EQ(tree->currentItem(), Node("alice/Notebook/Inbox"));
    EXPECT_EQ(box->text(), "rocket");
    ASSERT_TRUE(ProcessEventsUntil([&] { return FForm->Search().SearchIndex() > before; }, 5000));
    WaitIdle();
    EXPECT_EQ(FForm->Search().FindResultList().size(), 3u);

    // The same node again: searched at once, once.
    before = FForm->Search().SearchIndex();
    // The node is already selected, so exactly one search runs now and none follows after the
    // wait.
    click(2);
    EXPECT_EQ(FForm->Search().SearchIndex(), before + 1);
    EXPECT_EQ(box->text(), "rocket 1");
    EXPECT_FALSE(FForm->FindWaitTimer()->isActive());
    WaitIdle();
    EXPECT_EQ(FForm->Search().SearchIndex(), before + 1);

    // The trash finds its account's root.
    click(3);
    EXPECT_EQ(tree->currentItem(), Node("alice"));
    WaitIdle();

    // An account that is not signed in: its words search the selected node.
    tree->setCurrentItem(Node("alice/Notebook/Inbox"));
    WaitIdle();
    before = FForm->Search().SearchIndex();
    // Account s9/99 is not signed in, so the shortcut falls back to the words-only behaviour on
    // the current node.
    click(6);
    EXPECT_GT(FForm->Search().SearchIndex(), before);
    EXPECT_EQ(tree->currentItem(), Node("alice/Notebook/Inbox"));
    EXPECT_EQ(box->text(), "alien");
    WaitIdle();

    // Notes open in new tabs, a linked notebook's through its owner's shard and user id.
    TNotePageControl *tabs = FForm->NotePageControl();
    const int count = tabs->count();
    click(4);
    // Notes open asynchronously. The test waits up to 15 s for a frame with that guid, and the tab
    // count rises by one each time.
    ASSERT_TRUE(ProcessEventsUntil([&] { return FForm->FindNoteFrame(QString::fromStdString(noteGuids[0])); }, 15000));
    EXPECT_EQ(tabs->count(), count + 1);
    click(5);
    ASSERT_TRUE(ProcessEventsUntil([&] { return FForm->FindNoteFrame(QString::fromStdString(soupNote)); }, 15000));
    EXPECT_EQ(tabs->count(), count + 2);
    // A note of an account that is not signed in opens nothing.
    click(7);
    // Nothing can be waited for here, so a fixed 500 ms passes before the count is checked.
    ProcessEventsFor(500);
    EXPECT_EQ(tabs->count(), count + 2);
}

TEST_F(ShortcutToolBarTest, PopupMenuInsertsSeparatorsAndDeletesAfterTheQuestion)
{
    WriteShortcuts({Shortcut("one"), Shortcut("two"), Shortcut("three <i>x</i>")});
    MakeForm();
    QMenu *menu = ToolBar()->PopupMenu();
    // The commands are found by object name, not by text.
    const auto command = [menu](const char *AName) { return menu->findChild<QAction *>(AName); };
    ASSERT_NE(command("popToolbarSeparator"), nullptr);
    ASSERT_NE(command("popToolbarButtonDel"), nullptr);
    ASSERT_NE(command("popToolbarMoveInfo"), nullptr);
    EXPECT_FALSE(command("popToolbarMoveInfo")->isEnabled());
    // "&&" shows as a single ampersand in the disabled hint item.
    EXPECT_EQ(command("popToolbarMoveInfo")->text(), "Move = Shift + Drag && Drop");

    // A right-click on a button opens the toolbar's own menu for that button.
    const QPoint onTwo = CentreOf(1);
    // The event is placed at the button's centre in the button's own coordinates. PopupPoint keeps
    // toolbar coordinates, so it equals onTwo.
    QContextMenuEvent right(QContextMenuEvent::Mouse, Item(1)->mapFromParent(onTwo), Item(1)->mapToGlobal(Item(1)->mapFromParent(onTwo)));
    QApplication::sendEvent(Item(1), &right);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(ToolBar()->PopupPoint(), onTwo);
    menu->hide();

    // Inserts a separator before the button under the popup point and saves at once.
    command("popToolbarSeparator")->trigger();
    EXPECT_EQ(ButtonNames(), QStringList({"one", "|", "two", "three <i>x</i>"}));
    EXPECT_EQ(SavedNames(), QStringList({"one", "|", "two", "three <i>x</i>"}));

    // Deleting a button asks with its name in quotes; No keeps it.
    ToolBar()->PopupAt(CentreOf(3));
    menu->hide();
    command("popToolbarButtonDel")->trigger();
    ASSERT_EQ(Asked.size(), 1);
    // The question is a fixed line, CR LF, and the name in quotes. ConfirmAnswer is still false,
    // so the shortcut stays.
    EXPECT_EQ(Asked[0], "Can I delete the shortcut?\r\n\"three <i>x</i>\"");
    EXPECT_EQ(SavedNames(), QStringList({"one", "|", "two", "three <i>x</i>"}));
    ConfirmAnswer = true;
    command("popToolbarButtonDel")->trigger();
    EXPECT_EQ(ButtonNames(), QStringList({"one", "|", "two"}));
    EXPECT_EQ(SavedNames(), QStringList({"one", "|", "two"}));

    // A separator goes without a question.
    Asked.clear();
    ToolBar()->PopupAt(CentreOf(1));
    menu->hide();
    // Deleting the separator at index 1 asks nothing.
    command("popToolbarButtonDel")->trigger();
    EXPECT_TRUE(Asked.isEmpty());
    EXPECT_EQ(SavedNames(), QStringList({"one", "two"}));

    // A separator before the first button is surplus and goes when saved.
    ToolBar()->PopupAt(CentreOf(0));
    menu->hide();
    // A separator in front of the first button is dropped on save, so the file is unchanged.
    command("popToolbarSeparator")->trigger();
    EXPECT_EQ(SavedNames(), QStringList({"one", "two"}));

    // Beside the buttons the commands do nothing.
    ToolBar()->PopupAt(QPoint(ToolBar()->width() - 5, ToolBar()->height() / 2));
    menu->hide();
    command("popToolbarSeparator")->trigger();
    command("popToolbarButtonDel")->trigger();
    EXPECT_EQ(SavedNames(), QStringList({"one", "two"}));
    EXPECT_TRUE(Asked.isEmpty());
}

TEST_F(ShortcutToolBarTest, CaptionQuestionIsWideEnoughForItsWholeTitle)
{
    MakeForm();
    const QString caption = QStringLiteral("Search notebook & words shortcut");
    int width = 0;
    int titleWidth = 0;
    QTimer closer;
    // Polls for the real input dialog, measures its width and the bold width of the title plus an
    // em dash plus the application display name, then fills in the value and accepts.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
            width = dialog->width();
            QFont bold = dialog->font();
            bold.setBold(true);
            titleWidth = QFontMetrics(bold).horizontalAdvance(dialog->windowTitle() + " \u2014 " +
                                                               QGuiApplication::applicationDisplayName());
            dialog->setTextValue("Soup");
            dialog->accept();
        }
    });
    closer.start(20);
    QString value = "proposed";
    // Calls the default hook directly, so the real dialog is shown.
    ASSERT_TRUE(FDefaultHooks.InputQuery(caption, "Name:", value));
    EXPECT_EQ(value, "Soup");
    // Room for the title beside the title bar's icon and buttons.
    EXPECT_GE(width, titleWidth + 100) << width << " < " << titleWidth;
}

TEST_F(ShortcutToolBarTest, DeleteQuestionIsAPlainTextYesNoBox)
{
    WriteShortcuts({Shortcut("<b>bold</b>"), Shortcut("two")});
    MakeForm();
    // The window's own question, answered by a timer.
    Shortcuts().Hooks.Confirm = FDefaultHooks.Confirm;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::StandardButtons buttons;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            text = box->text();
            format = box->textFormat();
            buttons = box->standardButtons();
            // Clicking No must leave both shortcuts saved.
            box->button(QMessageBox::No)->click();
        }
    });
    closer.start(20);
    ToolBar()->PopupAt(CentreOf(0));
    ToolBar()->PopupMenu()->hide();
    ToolBar()->PopupMenu()->findChild<QAction *>("popToolbarButtonDel")->trigger();
    EXPECT_EQ(text, "Can I delete the shortcut?\r\n\"<b>bold</b>\"");
    // Plain text, so markup in a name shows as typed.
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(SavedNames(), QStringList({"<b>bold</b>", "two"}));
}

TEST_F(ShortcutToolBarTest, ShiftDragMovesAButtonWithADropMarkerAndSavesTheOrder)
{
    WriteShortcuts({Shortcut("one"), Shortcut("two"), Shortcut(""), Shortcut("three")});
    MakeForm();
    int clicked = 0;
    // Counts clicks to prove that a drag never counts as one.
    QObject::connect(ToolBar(), &TShortcutToolBar::ButtonClicked, [&] { ++clicked; });
    QWidget *one = Item(0);
    const QPoint start = one->rect().center();
    // To the right half of "three": behind the last button.
    const QPoint end = one->mapFrom(ToolBar(), CentreOf(3) + QPoint(Item(3)->width() / 4, 0));
    SendMouse(one, QEvent::MouseButtonPress, start, Qt::ShiftModifier);
    // The first 20-pixel move starts the drag; the next move places the marker.
    SendMouse(one, QEvent::MouseMove, start + QPoint(20, 0), Qt::ShiftModifier);
    SendMouse(one, QEvent::MouseMove, end, Qt::ShiftModifier);
    ASSERT_TRUE(ToolBar()->DropMarker()->isVisible());
    // The marker's centre sits within 2 pixels of one past the right edge of "three".
    EXPECT_NEAR(ToolBar()->DropMarker()->geometry().center().x(), Item(3)->geometry().right() + 1, 2);
    // The marker is drawn in the highlight colour over the gap.
    const QImage shot = ToolBar()->grab().toImage();
    // The marker centre is scaled by the device pixel ratio to address the grab's pixels.
    const QPoint mark = ToolBar()->DropMarker()->geometry().center() * shot.devicePixelRatio();
    EXPECT_EQ(shot.pixelColor(mark), ToolBar()->palette().color(QPalette::Active, QPalette::Highlight));
    SendMouse(one, QEvent::MouseButtonRelease, end, Qt::ShiftModifier);
    EXPECT_FALSE(ToolBar()->DropMarker()->isVisible());
    // The new order is applied after events run, so the test waits up to 5 s.
    ASSERT_TRUE(ProcessEventsUntil([&] { return ButtonNames().value(0) == "two"; }, 5000));
    EXPECT_EQ(ButtonNames(), QStringList({"two", "|", "three", "one"}));
    EXPECT_EQ(SavedNames(), QStringList({"two", "|", "three", "one"}));
    EXPECT_EQ(clicked, 0);

    // The separator moves too: in front of "two", where it is surplus and goes.
    QWidget *separator = Item(1);
    // The point is 3,5 inside "two", that is before it at the first position. A separator there is
    // surplus, so it leaves both the file and the toolbar.
    const QPoint to = separator->mapFrom(ToolBar(), Item(0)->geometry().topLeft() + QPoint(3, 5));
    SendMouse(separator, QEvent::MouseButtonPress, separator->rect().center(), Qt::ShiftModifier);
    SendMouse(separator, QEvent::MouseMove, to, Qt::ShiftModifier);
    SendMouse(separator, QEvent::MouseButtonRelease, to, Qt::ShiftModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ButtonNames().size() == 3; }, 5000));
    EXPECT_EQ(SavedNames(), QStringList({"two", "three", "one"}));
    EXPECT_EQ(ButtonNames(), QStringList({"two", "three", "one"}));

    // Dropped outside the toolbar, or without moving, the button stays.
    QWidget *two = Item(0);
    // 40 pixels below the toolbar no marker shows, and the release leaves the order unchanged.
    const QPoint below = two->mapFrom(ToolBar(), QPoint(CentreOf(2).x(), ToolBar()->height() + 40));
    SendMouse(two, QEvent::MouseButtonPress, two->rect().center(), Qt::ShiftModifier);
    SendMouse(two, QEvent::MouseMove, below, Qt::ShiftModifier);
    EXPECT_FALSE(ToolBar()->DropMarker()->isVisible());
    SendMouse(two, QEvent::MouseButtonRelease, below, Qt::ShiftModifier);
    // A Shift press and release without a move is neither a drag nor a click.
    SendMouse(two, QEvent::MouseButtonPress, two->rect().center(), Qt::ShiftModifier);
    SendMouse(two, QEvent::MouseButtonRelease, two->rect().center(), Qt::ShiftModifier);
    ProcessEventsFor(100);
    EXPECT_EQ(SavedNames(), QStringList({"two", "three", "one"}));
    EXPECT_EQ(clicked, 0);

    // Without Shift a press and release is an ordinary click.
    SendMouse(two, QEvent::MouseButtonPress, two->rect().center(), Qt::NoModifier);
    SendMouse(two, QEvent::MouseButtonRelease, two->rect().center(), Qt::NoModifier);
    // Without Shift the same press and release counts one click.
    EXPECT_EQ(clicked, 1);
}

TEST_F(ShortcutToolBarTest, ResultListMenuAddsNoteNodeAndWordsShortcuts)
{
    MakeForm();
    QMenu *menu = Shortcuts().ResultListPopupMenu();
    const auto command = [menu](const char *AName) { return menu->findChild<QAction *>(AName); };
    // Runs the popup's preparation, which sets the enabled states, then reports them as three
    // digits: note, query, words.
    const auto enabled = [&] {
        Shortcuts().ResultListPopupMenuPopup();
        return QString("%1%2%3")
            .arg(command("popAddShortcutNote")->isEnabled())
            .arg(command("popAddShortcutQuery")->isEnabled())
            .arg(command("popAddShortcutWords")->isEnabled());
    };
    QTreeWidget *tree = FForm->NotebookTreeView();
    QTreeView *report = FForm->Search().ReportList();

    // A right-click on the report list opens this menu.
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), report->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(report->viewport(), &right);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    // An account root: no node below the top, no words, no result.
    tree->setCurrentItem(Node("alice"));
    FForm->SearchWordsBox()->clear();
    WaitIdle();
    EXPECT_EQ(enabled(), "000");

    // A stack with no words proposes the stack's name; the shortcut shows image 0.
    tree->setCurrentItem(Node("alice/Notebook/Work"));
    WaitIdle();
    EXPECT_EQ(enabled(), "010");
    // The first empty answer makes the question come back with an empty proposal, and the second
    // answer is the one taken.
    Answers = QStringList{"", "Work stack"};
    command("popAddShortcutQuery")->trigger();
    ASSERT_EQ(Asked.size(), 2);
    EXPECT_EQ(Asked[0], "Search notebook & words shortcut|Input tool button caption|Work");
    EXPECT_EQ(Asked[1], "Search notebook & words shortcut|Input tool button caption|");
    ASSERT_EQ(FForm->FavoriteList().favorites.size(), 1);
    TFavoriteRecord stack = FForm->FavoriteList().favorites[0];
    EXPECT_EQ(stack.name, "Work stack");
    EXPECT_EQ(stack.stack, "Work");
    EXPECT_EQ(stack.shard, "s1");
    EXPECT_EQ(stack.userId, alice);
    // A stack shortcut gets image index 0.
    EXPECT_EQ(favorites::FavoriteImageIndex(stack), 0);
    EXPECT_EQ(ButtonNames(), QStringList({"Work stack"}));
    EXPECT_EQ(SavedNames(), QStringList({"Work stack"}));

    // The notebook with words and a selected row: all three; the words are proposed.
    FForm->SearchWordsBox()->setText("rocket");
    tree->setCurrentItem(Node("alice/Notebook/Inbox"));
    WaitIdle();
    ASSERT_EQ(FForm->Search().FindResultList().size(), 3u);
    // The search selected its first row.
    EXPECT_EQ(enabled(), "111");
    report->clearSelection();
    // With no selected row the note command turns off, while query and words stay on.
    EXPECT_EQ(enabled(), "011");
    report->setCurrentIndex(FForm->Search().Model()->index(1, 0));
    WaitIdle();
    EXPECT_EQ(enabled(), "111");
    const QString title = FForm->Search().Model()->Note(1)->Title();
    const QString guid = FForm->Search().Model()->Note(1)->Guid();

    Asked.clear();
    Answers = QStringList{"Inbox rockets"};
    command("popAddShortcutQuery")->trigger();
    EXPECT_EQ(Asked, QStringList({"Search notebook & words shortcut|Input tool button caption|rocket"}));
    TFavoriteRecord query = FForm->FavoriteList().favorites.last();
    EXPECT_EQ(query.notebookGuid.toStdString(), inbox);
    EXPECT_EQ(query.words, "rocket");

    Asked.clear();
    Answers = QStringList{"My note"};
    command("popAddShortcutNote")->trigger();
    EXPECT_EQ(Asked, QStringList({"Note shortcut|Input tool button caption|" + title}));
    TFavoriteRecord note = FForm->FavoriteList().favorites.last();
    EXPECT_EQ(note.name, "My note");
    EXPECT_EQ(note.noteGuid, guid);
    EXPECT_EQ(note.shard, "s1");
    EXPECT_EQ(note.userId, alice);
    EXPECT_TRUE(note.words.isEmpty() && note.notebookGuid.isEmpty());

    Asked.clear();
    Answers = QStringList{"Rocket words"};
    command("popAddShortcutWords")->trigger();
    EXPECT_EQ(Asked, QStringList({"Search words shortcut|Input tool button caption|rocket"}));
    TFavoriteRecord words = FForm->FavoriteList().favorites.last();
    TFavoriteRecord expected;
    expected.name = "Rocket words";
    expected.words = "rocket";
    EXPECT_EQ(words, expected);

    // Cancelling adds nothing.
    Answers.clear();
    command("popAddShortcutWords")->trigger();
    EXPECT_EQ(SavedNames(), QStringList({"Work stack", "Inbox rockets", "My note", "Rocket words"}));
    EXPECT_EQ(ButtonNames(), SavedNames());

    // The summary list counts by its item index.
    FForm->Preference().listType = 1;
    FForm->Search().ApplyFindListType();
    FForm->Search().SummaryList()->setCurrentIndex({});
    ASSERT_EQ(FForm->Search().SummaryList()->currentIndex().row(), -1);
    ASSERT_FALSE(report->isVisibleTo(FForm.get()));
    ASSERT_TRUE(FForm->Search().SummaryList()->isVisibleTo(FForm.get()));
    ASSERT_FALSE(FForm->Search().FindResultList().empty());
    EXPECT_EQ(enabled(), "011");
    FForm->Search().SummaryList()->setCurrentIndex(FForm->Search().Model()->index(0, 0));
    WaitIdle();
    EXPECT_EQ(enabled(), "111");
}

TEST_F(ShortcutToolBarTest, FailedWriteWarnsInTheStatusBarAndTheToolbarKeepsTheChange)
{
    WriteShortcuts({Shortcut("one")});
    MakeForm();
    // The preference folder now lies below a plain file: no write can make it, not even
    // as root.
    WriteFile("blocker", "x");
    // The preference folder now resolves under a plain file, so the next save cannot create it.
    SetEnv("XDG_CONFIG_HOME", PathOf("blocker/config").toUtf8());
    TFavoriteRecord words = Shortcut("two");
    words.words = "rocket";
    // The toolbar takes the new shortcut even though writing the file fails.
    Shortcuts().AddFavorite(words);
    EXPECT_EQ(ButtonNames(), QStringList({"one", "two"}));
    // The failure is reported in the first status bar field rather than a message box.
    EXPECT_EQ(FForm->StatusText(0), "The shortcuts could not be saved (shortcut.json).");
    EXPECT_FALSE(Shortcuts().SaveShortcuts());
}

TEST_F(ShortcutToolBarTest, UndecodableFileGivesAnEmptyToolbarAndIsKeptAsideOnSave)
{
    const QByteArray broken = "{\"favorites\":[{\"name\":";
    // A truncated JSON record written where the window looks for "shortcut.json".
    WriteFile("config/Dralmoxen/Sorvanel/shortcut.json", broken);
    MakeForm();
    EXPECT_TRUE(ToolBar()->Items().isEmpty());
    // The undecodable file yields an empty toolbar, and loading reports failure.
    EXPECT_FALSE(Shortcuts().LoadShortcuts());
    Shortcuts().AddFavorite(Shortcut("new"));
    // Saving first keeps the old bytes aside under ".corrupt", then writes the new list.
    EXPECT_EQ(ReadFile(FPref + "/shortcut.json.corrupt"), broken);
    EXPECT_EQ(SavedNames(), QStringList({"new"}));
}
