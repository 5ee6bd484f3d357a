// Tag colours: the one look-up rule, the two files, the dialog and the main window's
// menu command, against the fake service.
#include "app/AppStyles.h"
#include "app/GuiMainForm.h"
#include "app/SearchController.h"
#include "app/notes/NoteFrame.h"
#include "app/notes/TagColorForm.h"
#include "app/notes/TagColorList.h"
#include "evernote/Evernote.h"
#include "evernote/JsonFile.h"
#include "support/Accelerators.h"
#include "support/AsUser.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"
#include "support/NamedChild.h"

#include <FakeEvernote.h>

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

using namespace std::chrono_literals;

// Googletest picks this overload up for QString values, so a failed comparison prints the text in
// quotes.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

// Joining with a bar keeps empty items visible: {"a", "", "b"} prints as a||b.
inline void PrintTo(const QStringList &AList, std::ostream *AOut)
{
    *AOut << AList.join(u'|').toStdString();
}

namespace {

// Red sits in the low byte and blue in the high byte. So QColorToTagColor(QColor(0x12, 0x34,
// 0x56)) gives 0x563412, as checked further down.
constexpr TColor kRed = 0x0000FF; // blue-green-red order
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kSystem = -16777201; // a system colour (clBtnFace)

using testsupport::NamedChild;
using testsupport::ProcessEventsUntil;

// The colour of the character at APos of a tag line; invalid when it has none of its own
// and draws in the palette's text colour.
QColor ColorAt(QTextEdit *AEdit, int APos)
{
    // The cursor's character format is that of the character before its position, so APos + 1
    // reads the character at APos itself.
    QTextCursor cursor(AEdit->document());
    cursor.setPosition(APos + 1);
    const QTextCharFormat format = cursor.charFormat();
    // Only an explicit foreground counts. Plain text yields an invalid colour rather than the
    // palette's colour.
    return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor();
}

QTreeWidgetItem *FindCaption(QTreeWidget *ATree, const QString &ACaption)
{
    // MatchRecursive reaches tags nested below accounts and linked notebooks. When a caption
    // repeats, as "work" does for bob and for alice's linked notebook, the first one in tree order
    // is returned.
    const QList<QTreeWidgetItem *> found = ATree->findItems(ACaption, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

QColor NodeColor(QTreeWidget *ATree, const QString &ACaption)
{
    QTreeWidgetItem *node = FindCaption(ATree, ACaption);
    // A missing node gives an invalid colour. A node without a foreground role gives a default
    // brush, not an invalid colour, so the tests check that role's validity directly for
    // uncoloured nodes.
    return node ? node->data(0, Qt::ForegroundRole).value<QBrush>().color() : QColor();
}

} // namespace

// ---- the look-up rule and the files ----------------------------------------------

TEST(TagColorListTest, OneCaseRuleForEveryLookUpAndTheDialogsNameList)
{
    // The list mixes case variants ("Work" before "WORK", the system-coloured "sys" before "Sys")
    // with an accented name, both ends of the A to Z range, and "[" and "@", which sit right
    // beside that range.
    const QList<TTagColor> list = {{"Work", kRed}, {"WORK", kBlue}, {"sys", kSystem}, {"Sys", kGreen},
                                   {QString::fromUtf16(u"\u00c9t\u00e9"), kBlue}, {"Zed", kBlue},
                                   {"[a", kGreen}, {"@b", kGreen}};
    // Each name is checked three ways: the entry index it finds, the colour it draws in, and
    // whether DistinctTagNames would list it as a new name.
    const struct {
        QString Name;
        qsizetype Entry; // the entry the name finds, -1 for none
        QColor Color;    // invalid: drawn as usual
    } cases[] = {
        {"Work", 0, QColor(255, 0, 0)},
        {"work", 0, QColor(255, 0, 0)}, // the first entry by the rule wins over "WORK"
        {"WORK", 0, QColor(255, 0, 0)},
        {"wOrK", 0, QColor(255, 0, 0)},
        {"sys", 2, QColor()},           // a system colour draws as no colour ...
        {"SYS", 2, QColor()},           // ... and still hides the later "Sys"
        {QString::fromUtf16(u"\u00c9t\u00e9"), 4, QColor(0, 0, 255)},
        {QString::fromUtf16(u"\u00e9t\u00e9"), -1, QColor()}, // only A to Z are folded
        {"zED", 5, QColor(0, 0, 255)},                       // both ends of the range
        {"aZED", -1, QColor()},
        {"{a", -1, QColor()},                                // "[" and "@" lie beside the range:
        {"`b", -1, QColor()},                                // 32 above them are other signs
        {"[a", 6, QColor(0, 255, 0)},
        {"Wor", -1, QColor()},
        {"Work ", -1, QColor()},
        {"", -1, QColor()},
    };
    // Only the names, in list order, so DistinctTagNames sees the same order the look-ups use.
    QStringList stored;
    for (const TTagColor &entry : list)
        stored << entry.tag;
    // The first spelling of each name wins, so "WORK" and "Sys" drop out and eight entries give
    // six names.
    const QStringList listed = DistinctTagNames(stored);
    EXPECT_EQ(listed, QStringList({"Work", "sys", QString::fromUtf16(u"\u00c9t\u00e9"), "Zed", "[a", "@b"}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        // The index of the first entry matching under the A to Z folding; a probe that only
        // matches a later entry still reports the earlier one.
        EXPECT_EQ(IndexOfTagColor(list, c.Name), c.Entry);
        EXPECT_EQ(LookupTagColor(list, c.Name), c.Color);
        // The dialog lists a name only when no name before it is the same by that rule.
        const QStringList withName = DistinctTagNames(stored + QStringList{c.Name});
        // The list grows by exactly one when nothing matches. "wOrK" finds entry 0 and the size
        // stays 6, while "Wor" finds nothing and makes it 7.
        EXPECT_EQ(withName.size() == listed.size() + 1, c.Entry < 0) << withName.join(u'|').toStdString();
    }
    // Round trip in both directions, with the byte order swapped each way.
    EXPECT_EQ(QColorToTagColor(QColor(0x12, 0x34, 0x56)), 0x563412);
    EXPECT_EQ(TagColorToQColor(0x563412), QColor(0x12, 0x34, 0x56));
}

// The tests below place and read their files through the fixture's PathOf, ReadFile, WriteFile and
// Dir.
class TagColorFileTest : public testsupport::TempDirTest {};

TEST_F(TagColorFileTest, SavedFilesReadBackWithSystemColoursAndAnEscapedScript)
{
    TTagColorList list;
    // The third name holds an apostrophe and a backslash. The script file must escape both inside
    // its single-quoted string.
    list.tagcolors = {{"Work", kRed}, {"sys", kSystem}, {"it's a\\b", kBlue}};
    // The two writes are reported apart, as JsonSaved and ScriptSaved.
    const TTagColorSaveResult saved = SaveTagColorFiles(PathOf("pref/tagcolor.json"), PathOf("data/tagcolor.js"), list);
    EXPECT_TRUE(saved.JsonSaved);
    EXPECT_TRUE(saved.ScriptSaved);

    // Colours are stored as plain decimals: kRed is 255 and kBlue is 16711680. The system colour
    // keeps its negative value, and the JSON backslash is doubled.
    const QByteArray json = R"({"tagcolors":[{"tag":"Work","color":255},{"tag":"sys","color":-16777201},)"
                            R"({"tag":"it's a\\b","color":16711680}]})";
    EXPECT_EQ(ReadFile(PathOf("pref/tagcolor.json")), json); // compact UTF-8, no mark
    // The script wraps the same JSON text in JSON.parse inside single quotes. The apostrophe
    // becomes \' and each backslash of the JSON text is doubled again, giving four.
    EXPECT_EQ(ReadFile(PathOf("data/tagcolor.js")),
              QByteArray(R"(const tagColor = JSON.parse('{"tagcolors":[{"tag":"Work","color":255},)"
                         R"({"tag":"sys","color":-16777201},{"tag":"it\'s a\\\\b","color":16711680}]}');)"));

    TTagColorList read;
    // A leftover entry proves that loading replaces the list instead of adding to it.
    read.tagcolors = {{"left over", kGreen}};
    EXPECT_EQ(LoadTagColorFile(PathOf("pref/tagcolor.json"), read).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(read, list);
}

TEST_F(TagColorFileTest, MissingShortAndUndecodableFilesGiveNoColours)
{
    TTagColorList read;
    read.tagcolors = {{"left over", kGreen}};
    // A missing file is not an error, but the list still ends up empty.
    EXPECT_EQ(LoadTagColorFile(PathOf("none.json"), read).Status, TJsonFileStatus::Missing);
    EXPECT_TRUE(read.tagcolors.isEmpty());

    read.tagcolors = {{"left over", kGreen}};
    // A file holding only "{}" also counts as Missing, not Loaded.
    EXPECT_EQ(LoadTagColorFile(WriteFile("short.json", "{}"), read).Status, TJsonFileStatus::Missing);
    EXPECT_TRUE(read.tagcolors.isEmpty());

    // The JSON is cut off in the middle of an entry, so it cannot be decoded.
    const QByteArray broken = R"({"tagcolors":[{"tag":"Work","color":)";
    const QString path = WriteFile("tagcolor.json", broken);
    read.tagcolors = {{"left over", kGreen}};
    // Corrupt also empties the list, so stale colours never survive a bad read.
    EXPECT_EQ(LoadTagColorFile(path, read).Status, TJsonFileStatus::Corrupt);
    EXPECT_TRUE(read.tagcolors.isEmpty());

    // The next save keeps the unreadable file aside instead of overwriting it.
    TTagColorList list;
    list.tagcolors = {{"todo", kGreen}};
    // Ok() is checked here alone; the JSON file's contents are then checked through the reload
    // below.
    EXPECT_TRUE(SaveTagColorFiles(path, PathOf("tagcolor.js"), list).Ok());
    // The broken bytes are kept, unchanged, under the same path plus ".corrupt".
    EXPECT_EQ(ReadFile(path + ".corrupt"), broken);
    EXPECT_EQ(LoadTagColorFile(path, read).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(read, list);
}

TEST_F(TagColorFileTest, ReadOnlyFolderFailsBothWritesAndKeepsTheFiles)
{
    TTagColorList old;
    old.tagcolors = {{"Work", kRed}};
    // A first save that succeeds gives both files known contents to compare against after the
    // failed one.
    ASSERT_TRUE(SaveTagColorFiles(PathOf("ro/tagcolor.json"), PathOf("ro/tagcolor.js"), old).Ok());
    const QByteArray json = ReadFile(PathOf("ro/tagcolor.json"));
    const QByteArray script = ReadFile(PathOf("ro/tagcolor.js"));
    // Root writes anywhere, so the write runs as an unprivileged user.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir()).constData(), 0755), 0);
    // "ro" can be read and entered but not written, so nothing in it can be created or replaced.
    ASSERT_EQ(::chmod(QFile::encodeName(PathOf("ro")).constData(), 0555), 0);
    // The lambda's result is passed back out; it is true only when both writes reported failure.
    EXPECT_TRUE(testsupport::RunAsUnprivileged([&] {
        TTagColorList list;
        list.tagcolors = {{"Work", kBlue}};
        const TTagColorSaveResult result = SaveTagColorFiles(PathOf("ro/tagcolor.json"), PathOf("ro/tagcolor.js"), list);
        return !result.JsonSaved && !result.ScriptSaved;
    }));
    // The refused save must leave both files byte-identical to the first save.
    EXPECT_EQ(ReadFile(PathOf("ro/tagcolor.json")), json);
    EXPECT_EQ(ReadFile(PathOf("ro/tagcolor.js")), script);
}

// ---- the main window and the dialog against the fake service ----------------------

class TagColorFormTest : public testsupport::ConfigFolderTest {
protected:
    // The order matters: users and tags, the shared notebook, the fake started, the accounts file
    // written, then the box closer armed.
    void SetUp() override
    {
        ConfigFolderTest::SetUp();
        // PrefDir is where the form reads accounts.json and tagcolor.json from; WriteColors writes
        // there too.
        FPref = PrefDir();

        // alice: Work, todo; bob: work, Soup, both on a note of the notebook he shares
        // with alice, so her linked notebook lists them too.
        FAlice = FFake.AddUser("alice", "s1");
        // The ids returned here key every later call to the fake, and the shards "s1" and "s2" go
        // into the tokens below.
        FBob = FFake.AddUser("bob", "s2");
        FFake.AddTag(FAlice, "Work");
        FFake.AddTag(FAlice, "todo");
        // Bob's tag ids are kept so the note below can carry both tags.
        const std::string bobWork = FFake.AddTag(FBob, "work");
        const std::string soup = FFake.AddTag(FBob, "Soup");
        const std::string recipes = FFake.AddNotebook(FBob, "Recipes");
        auto note = TFakeEvernote::MakeNote("Soup", "<p>x</p>", recipes);
        note.__set_tagGuids({bobWork, soup});
        FFake.AddNote(FBob, note);
        // Alice sees the notebook as "Bob's recipes", so her tree lists bob's "work" and "Soup"
        // too.
        FFake.ShareNotebook(FBob, recipes, FAlice, "Bob's recipes");
        ASSERT_TRUE(FFake.Start());

        TEvernoteAccountList list;
        // One account per user, each on its own shard with that shard's note store address.
        for (const auto &[user, shard] : {std::pair{FAlice, std::string("s1")}, std::pair{FBob, std::string("s2")}}) {
            const std::string token = TFakeEvernote::MakeToken(shard, user, 0, 4102444800000LL);
            // The fake accepts only tokens it has been given.
            FFake.AddToken(user, token);
            TEvernoteAccount a;
            a.token = QString::fromStdString(token);
            a.shard = QString::fromStdString(shard);
            a.storeUrl = QString::fromStdString(FFake.NoteStoreUrl(shard));
            a.userid = user;
            // The expiry is set a day after now.
            a.expiry = QDateTime::currentDateTime().addDays(1);
            list.accounts.append(a);
        }
        // Accounts are saved with the Secret file kind, the same record format the form loads.
        ASSERT_TRUE(SaveJsonRecord(FPref + "/accounts.json", list, TJsonFileKind::Secret));

        // Message boxes are recorded and closed.
        QObject::connect(&FBoxCloser, &QTimer::timeout, [this] {
            // A modal box runs its own event loop and blocks the code that opened it. This timer
            // still fires inside that loop, records the box's text, then accepts it.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                FBoxes << box->text();
                box->accept();
            }
        });
        FBoxCloser.start(20);
    }
    void TearDown() override
    {
        // The timer stops first, so it never reaches a window that is being destroyed; the form
        // goes before the fake stops.
        FBoxCloser.stop();
        FForm.reset();
        FFake.Stop();
        ConfigFolderTest::TearDown();
    }

    void WriteColors(const QList<TTagColor> &AColors)
    {
        // This uses the same record format the form loads; it must run before MakeForm to take
        // effect.
        TTagColorList list;
        list.tagcolors = AColors;
        ASSERT_TRUE(SaveJsonRecord(FPref + "/tagcolor.json", list));
    }

    // The window with both accounts, its tree built.
    void MakeForm(bool AWaitForTree = true)
    {
        TMainFormOptions options;
        // Program files are looked for inside the fixture's folder.
        options.ProgramDir = PathOf("program");
        options.WorkerStopBound = 2000ms;
        FForm = std::make_unique<TGuiMainForm>(options);
        // No pause between build steps; RefusedWhileTheTreeIsBeingBuilt raises the pause to catch
        // the tree mid-build.
        FForm->NotebookTreeView()->SetBuildPause(0ms);
        FForm->resize(1000, 700);
        // The wait needs both conditions, since bob's node can appear before the build has ended.
        if (AWaitForTree) {
            ASSERT_TRUE(ProcessEventsUntil([&] { return FindCaption(FForm->NotebookTreeView(), "bob") != nullptr
                                                  && !FForm->NotebookTreeView()->IsBuilding(); },
                                     20000));
        }
    }

    // Runs the menu command; ADrive works the dialog once it shows, and answers any
    // colour dialog with FAnswer (invalid: cancel).
    void RunCommand(const std::function<void(TTagColorForm &)> &ADrive)
    {
        // Reset before each run, so a command that never shows the dialog leaves FDriven false.
        FDriven = false;
        QTimer colorAnswer;
        QObject::connect(&colorAnswer, &QTimer::timeout, [this] {
            if (auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget())) {
                // The colour the dialog opened with is recorded before any answer, so a test can
                // check where an edit started.
                FColorStarts << dialog->currentColor();
                if (FAnswer.isValid()) {
                    dialog->setCurrentColor(FAnswer);
                    dialog->accept();
                } else {
                    dialog->reject();
                }
            }
        });
        colorAnswer.start(20);
        QTimer driver;
        // The driver polls for the modal tag colour dialog and works it only once per RunCommand.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto *form = qobject_cast<TTagColorForm *>(QApplication::activeModalWidget());
            if (!form || FDriven)
                return;
            FDriven = true;
            FNames.clear();
            // The listed names are captured before ADrive changes anything.
            for (int i = 0; i < NamedChild<QListWidget>(*form, "TagListBox")->count(); ++i)
                FNames << NamedChild<QListWidget>(*form, "TagListBox")->item(i)->text();
            ADrive(*form);
        });
        driver.start(20);
        // The dialog is modal, so this returns only after it closes; the local timers stay alive
        // until then. If the command is refused, it returns at once.
        FForm->TagColorCommand();
    }

    static void Select(TTagColorForm &AForm, const QString &AName)
    {
        const QList<QListWidgetItem *> found =
            NamedChild<QListWidget>(AForm, "TagListBox")->findItems(AName, Qt::MatchExactly);
        // The name must appear exactly once in the list, or the selection would be ambiguous.
        ASSERT_EQ(found.size(), 1) << AName.toStdString();
        NamedChild<QListWidget>(AForm, "TagListBox")->setCurrentItem(found.first());
    }

    TFakeEvernote FFake;
    // These are the users' ids in the fake.
    int32_t FAlice = 0, FBob = 0;
    QString FPref;
    std::unique_ptr<TGuiMainForm> FForm;
    QTimer FBoxCloser;
    // The texts of every message box the closer accepted, in order.
    QStringList FBoxes;
    // Set once the driver has reached the dialog.
    bool FDriven = false;
    QStringList FNames;
    // The colour given to every colour dialog; an invalid colour cancels it.
    QColor FAnswer;
    // The start colour of each colour dialog, one per edit.
    QList<QColor> FColorStarts;
};

TEST_F(TagColorFormTest, WorkRedBeforeWORKBlueColoursEverySpellingRedInTreeListAndTagLine)
{
    WriteColors({{"Work", kRed}, {"WORK", kBlue}, {"todo", kSystem}});
    MakeForm();
    QTreeWidget *tree = FForm->NotebookTreeView();
    EXPECT_EQ(NodeColor(tree, "Work"), QColor(255, 0, 0));  // alice's tag
    EXPECT_EQ(NodeColor(tree, "work"), QColor(255, 0, 0));  // bob's, and alice's linked one
    // The system colour leaves the node without a foreground role, so it draws in the palette's
    // text colour.
    EXPECT_FALSE(FindCaption(tree, "todo")->data(0, Qt::ForegroundRole).isValid()); // system colour: as usual
    // Bob's "work" node and the one under alice's linked notebook must both be red.
    for (QTreeWidgetItem *node : tree->findItems("work", Qt::MatchExactly | Qt::MatchRecursive))
        EXPECT_EQ(node->data(0, Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));

    // The summary list's tag bars and chips ask the same look-up.
    EXPECT_EQ(FForm->Search().GetTagColor("WORK"), QColor(255, 0, 0));
    // The system colour comes back as no colour at all, not as some concrete colour.
    EXPECT_EQ(FForm->Search().GetTagColor("todo"), std::nullopt);

    // The note view's tag line.
    TNoteFrame frame(FForm->NoteFrameHost());
    NamedChild<QTextEdit>(frame, "TagRichEdit")->setPlainText("work,WORK,todo,Soup");
    frame.ColorTags();
    EXPECT_EQ(ColorAt(NamedChild<QTextEdit>(frame, "TagRichEdit"), 0), QColor(255, 0, 0));
    EXPECT_EQ(ColorAt(NamedChild<QTextEdit>(frame, "TagRichEdit"), 5), QColor(255, 0, 0));
    EXPECT_EQ(ColorAt(NamedChild<QTextEdit>(frame, "TagRichEdit"), 10), QColor());
    EXPECT_EQ(ColorAt(NamedChild<QTextEdit>(frame, "TagRichEdit"), 15), QColor());
}

TEST_F(TagColorFormTest, NamesOfAllAccountsAndLinkedNotebooksFirstSpellingWinsWithoutServiceCalls)
{
    MakeForm();
    // The call count taken here shows that collecting names uses only lists already fetched.
    const int calls = FFake.CallCount();
    // Bob's "work" folds into alice's "Work", so only three names remain, in first-seen order.
    EXPECT_EQ(CollectTagNames(FForm->EvernoteList()), QStringList({"Work", "todo", "Soup"}));
    // alice alone: "Soup" comes from her linked notebook, whose "work" she has already.
    EXPECT_EQ(CollectTagNames({FForm->EvernoteList()[0]}), QStringList({"Work", "todo", "Soup"}));
    EXPECT_EQ(FFake.CallCount(), calls);

    // An account whose lists were never fetched offers nothing and is not asked.
    auto unfetched = std::make_shared<TTavroEvernote>(FForm->EvernoteList()[1]->Token(),
                                                      FForm->EvernoteList()[1]->StoreUrl(), PathOf("data"));
    // Signing in costs calls, so the count is taken again after it.
    ASSERT_TRUE(unfetched->Authentication(false));
    const int afterSignIn = FFake.CallCount();
    // Never having fetched any lists, this account offers no names and makes no calls.
    EXPECT_TRUE(CollectTagNames({unfetched}).isEmpty());
    EXPECT_EQ(FFake.CallCount(), afterSignIn);
}

TEST_F(TagColorFormTest, EditDefaultAndCancelLeaveBothFilesByteIdentical)
{
    WriteColors({{"WORK", kBlue}, {"todo", kSystem}});
    MakeForm();
    // Both files are written from the current colours, so later bytes can be compared with these.
    FForm->SaveTagColors();
    const QByteArray json = ReadFile(FPref + "/tagcolor.json");
    const QByteArray script = ReadFile(FForm->TagColorJsFilePath());
    ASSERT_FALSE(script.isEmpty());

    FAnswer = QColor(0, 255, 0);
    // Edit, default and edit again, then cancel; none of it may reach the files or the form's
    // list.
    RunCommand([&](TTagColorForm &AForm) {
        EXPECT_TRUE(testsupport::WindowAcceleratorClashes(&AForm).isEmpty())
            << testsupport::WindowAcceleratorClashes(&AForm).join('\n').toStdString();
        Select(AForm, "Work");
        AForm.popTagColorEditClick();
        Select(AForm, "todo");
        AForm.popTagColorDefaultClick();
        Select(AForm, "Soup");
        AForm.popTagColorEditClick();
        // Cancelling discards every change made in the dialog.
        NamedChild<QPushButton>(AForm, "CancelButton")->click();
    });
    EXPECT_TRUE(FDriven);
    EXPECT_EQ(FNames, QStringList({"Work", "todo", "Soup"}));
    EXPECT_EQ(ReadFile(FPref + "/tagcolor.json"), json);
    EXPECT_EQ(ReadFile(FForm->TagColorJsFilePath()), script);
    // The form still holds the two entries it loaded.
    ASSERT_EQ(FForm->TagColors().tagcolors.size(), 2);
    // "Work" stays blue through the "WORK" entry.
    EXPECT_EQ(NodeColor(FForm->NotebookTreeView(), "Work"), QColor(0, 0, 255));
}

TEST_F(TagColorFormTest, SaveEditsTheEntryTheWindowsUseWritesBothFilesAndRecolours)
{
    WriteColors({{"WORK", kBlue}, {"todo", kSystem}, {"Soup", kRed}});
    MakeForm();
    // AddTabsheet gives the form the frame, so it is among the open views recoloured after a save.
    TNoteFrame *frame = new TNoteFrame(FForm->NoteFrameHost());
    FForm->AddTabsheet(frame);
    NamedChild<QTextEdit>(*frame, "TagRichEdit")->setPlainText("work,Soup,todo");
    frame->ColorTags();
    // Starts blue, through the "WORK" entry.
    ASSERT_EQ(ColorAt(NamedChild<QTextEdit>(*frame, "TagRichEdit"), 0), QColor(0, 0, 255));

    FAnswer = QColor(0, 255, 0);
    RunCommand([&](TTagColorForm &AForm) {
        Select(AForm, "Work"); // listed in alice's spelling; its entry is "WORK"
        AForm.popTagColorEditClick();
        Select(AForm, "todo"); // a system colour: edited from the list's text colour
        AForm.popTagColorEditClick();
        Select(AForm, "Soup");
        AForm.popTagColorDefaultClick();
        AForm.popTagColorDefaultClick(); // nothing left to remove
        NamedChild<QPushButton>(AForm, "SaveButton")->click();
    });
    // One colour dialog opened for each of the two edits.
    ASSERT_EQ(FColorStarts.size(), 2);
    // The "Work" edit opened from the colour of the entry it found, "WORK".
    EXPECT_EQ(FColorStarts[0], QColor(0, 0, 255));
    TTagColorList expected;
    expected.tagcolors = {{"WORK", kGreen}, {"todo", kGreen}};
    EXPECT_EQ(FForm->TagColors(), expected);
    TTagColorList stored;
    ASSERT_EQ(LoadJsonRecord(FPref + "/tagcolor.json", stored).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(stored, expected);
    // The script must be exactly the script text made from the saved JSON text.
    EXPECT_EQ(QString::fromUtf8(ReadFile(FForm->TagColorJsFilePath())),
              TagColorScriptText(RecordToJsonText(expected)));
    EXPECT_TRUE(FBoxes.isEmpty()) << FBoxes.join('|').toStdString();

    QTreeWidget *tree = FForm->NotebookTreeView();
    EXPECT_EQ(NodeColor(tree, "Work"), QColor(0, 255, 0));
    EXPECT_EQ(NodeColor(tree, "todo"), QColor(0, 255, 0));
    // With its entry removed, "Soup" has no foreground role.
    EXPECT_FALSE(FindCaption(tree, "Soup")->data(0, Qt::ForegroundRole).isValid());
    // The open note view's tag line took the new colours at once.
    EXPECT_EQ(ColorAt(NamedChild<QTextEdit>(*frame, "TagRichEdit"), 0), QColor(0, 255, 0));
    // Position 5 is "Soup", now uncoloured.
    EXPECT_EQ(ColorAt(NamedChild<QTextEdit>(*frame, "TagRichEdit"), 5), QColor());
    EXPECT_EQ(ColorAt(NamedChild<QTextEdit>(*frame, "TagRichEdit"), 10), QColor(0, 255, 0));
}

TEST_F(TagColorFormTest, UntaggedTextOfTheTagLineFollowsAThemeChosenAfterTheNoteLoaded)
{
    WriteColors({{"Work", kRed}});
    MakeForm();
    TNoteFrame frame(FForm->NoteFrameHost());
    QTextEdit *tagLine = NamedChild<QTextEdit>(frame, "TagRichEdit");
    tagLine->setPlainText("work,todo");
    frame.ColorTags();
    // A fixed width makes the grab below cover the text.
    tagLine->resize(300, tagLine->height());
    // The largest grey level of any pixel in the tag line's viewport.
    const auto lightest = [&] {
        const QImage image = tagLine->viewport()->grab().toImage();
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, qGray(image.pixel(x, y)));
        return best;
    };

    // The theme changes after ColorTags has run, so uncoloured text must follow the palette rather
    // than a colour fixed when the note loaded.
    ASSERT_TRUE(appstyles::SetAppStyle("WINDOWSDARK"));
    // The guard is declared after the assert above, so a failed switch leaves nothing to undo;
    // otherwise the default style comes back even if a later check fails.
    const struct TRestore {
        ~TRestore() { appstyles::SetAppStyle(appstyles::DefaultStyleName); }
    } restore;
    // White text on the dark base; red "work" alone would stay far darker.
    EXPECT_GT(lightest(), 200);
    // The coloured tag keeps its own red under the new theme.
    EXPECT_EQ(ColorAt(tagLine, 0), QColor(255, 0, 0));
}

TEST_F(TagColorFormTest, RefusedWhileTheTreeIsBeingBuilt)
{
    // The tree is not waited for here, so the command can arrive while it is still being built.
    MakeForm(false);
    // A pause between steps keeps the build running long enough to try the command.
    FForm->NotebookTreeView()->SetBuildPause(300ms);
    ASSERT_TRUE(ProcessEventsUntil([&] { return FForm->NotebookTreeView()->IsBuilding(); }, 5000));
    // While the tree builds the dialog never appears, so the driver never runs.
    RunCommand([](TTagColorForm &AForm) { NamedChild<QPushButton>(AForm, "CancelButton")->click(); });
    EXPECT_FALSE(FDriven);
    // Once the pause is dropped and the build ends, the same command opens the dialog.
    FForm->NotebookTreeView()->SetBuildPause(0ms);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !FForm->NotebookTreeView()->IsBuilding(); }, 20000));
    RunCommand([](TTagColorForm &AForm) { NamedChild<QPushButton>(AForm, "CancelButton")->click(); });
    EXPECT_TRUE(FDriven);
}

TEST_F(TagColorFormTest, FailedWritesWarnNamingTheFilesAndTheColoursStayInUse)
{
    WriteColors({{"Work", kRed}});
    MakeForm();
    // Both files now lie below a plain file, which no user can write into.
    WriteFile("blocker", "x");
    // The script path now runs through a plain file, so no folder can be made there.
    FForm->SetUserDataCacheDirectory(PathOf("blocker/cache"));
    ASSERT_TRUE(QFile::remove(FPref + "/tagcolor.json"));
    // The JSON path becomes a symlink into the blocked place, so writing through it fails as well.
    ASSERT_TRUE(QFile::link(PathOf("blocker/tagcolor.json"), FPref + "/tagcolor.json"));

    FAnswer = QColor(0, 255, 0);
    RunCommand([&](TTagColorForm &AForm) {
        Select(AForm, "todo");
        AForm.popTagColorEditClick();
        NamedChild<QPushButton>(AForm, "SaveButton")->click();
    });
    // The warning can come after the command returns, hence the wait.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !FBoxes.isEmpty(); }, 2000));
    ASSERT_EQ(FBoxes.size(), 1);
    // One box names both files that failed.
    EXPECT_TRUE(FBoxes[0].contains(FPref + "/tagcolor.json")) << FBoxes[0].toStdString();
    EXPECT_TRUE(FBoxes[0].contains(PathOf("blocker/cache/tagcolor.js"))) << FBoxes[0].toStdString();
    QColor color;
    // The new colour stays in use although nothing was written; the look-up ignores case.
    EXPECT_TRUE(FForm->GetTagColor("TODO", color));
    EXPECT_EQ(color, QColor(0, 255, 0));
    // Entries not edited keep their colours.
    EXPECT_EQ(NodeColor(FForm->NotebookTreeView(), "Work"), QColor(255, 0, 0));
}

TEST_F(TagColorFormTest, DialogDrawsNamesInTheirColoursAndTheSelectedRowLightBlue)
{
    WriteColors({{"WORK", kRed}, {"Soup", kBlue}});
    MakeForm();
    // The dialog is built directly, without the menu command, so it can be shown and grabbed.
    TTagColorForm form(FForm.get());
    TTagColorList colors = FForm->TagColors();
    // Names come from both accounts, and colours from the form's current list.
    form.LoadTagColors(FForm->EvernoteList(), colors);
    EXPECT_EQ(form.windowTitle(), "Tag Color");
    EXPECT_EQ(form.size(), QSize(309, 274));
    Select(form, "todo");
    form.show();
    QCoreApplication::processEvents();
    const QImage shot = form.grab().toImage();
    // The shot is saved only when this variable names a folder.
    if (const QString dir = qEnvironmentVariable("SORVANEL_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(dir + "/tag-color-dialog.png");

    QListWidget *list = NamedChild<QListWidget>(form, "TagListBox");
    auto rowRect = [&](const QString &AName) {
        QListWidgetItem *item = list->findItems(AName, Qt::MatchExactly).first();
        // Row rectangles are in viewport coordinates; mapping them to the form matches the grabbed
        // image.
        return list->visualItemRect(item).translated(list->viewport()->mapTo(&form, QPoint()));
    };
    // Text is smoothed at its edges, so pixels close to the colour count.
    auto countNear = [&](const QRect &ARect, const QColor &AColor) {
        int n = 0;
        for (int y = ARect.top(); y <= ARect.bottom(); ++y)
            for (int x = ARect.left(); x <= ARect.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // A pixel counts when its three channel differences add up to under 120. For red,
                // (200, 40, 40) gives 55 + 40 + 40 = 135 and does not count.
                n += std::abs(c.red() - AColor.red()) + std::abs(c.green() - AColor.green())
                         + std::abs(c.blue() - AColor.blue()) < 120;
            }
        return n;
    };
    const QRect todo = rowRect("todo");
    // Near the row's right end, away from its text, only the selection colour shows.
    EXPECT_EQ(shot.pixelColor(todo.right() - 3, todo.center().y()), QColor(0xA6, 0xD2, 0xFF));
    // "Work" draws red through its "WORK" entry.
    EXPECT_GT(countNear(rowRect("Work"), QColor(255, 0, 0)), 5);
    EXPECT_GT(countNear(rowRect("Soup"), QColor(0, 0, 255)), 5);
    // The selected row has no red text.
    EXPECT_EQ(countNear(rowRect("todo"), QColor(255, 0, 0)), 0);
    // "Work" has no blue text.
    EXPECT_EQ(countNear(rowRect("Work"), QColor(0, 0, 255)), 0);
}
