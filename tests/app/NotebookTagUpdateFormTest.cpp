// The notebook-and-tags dialog: its choices and change tests, and its updates against
// the fake service.
#include "NoteDialogFixture.h"

#include "app/notes/NotebookTagChoice.h"
#include "app/notes/NotebookTagUpdateForm.h"
#include "support/Accelerators.h"
#include "support/NamedChild.h"

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <set>

using namespace notedialogs;
using testsupport::NamedChild;
using testsupport::ProcessEventsUntil;

// TagTreeParents gives, for each entry, the index of its parent in the same list, or -1 for the
// top level. Each entry's first field is its key and the second is its parent's key, empty for
// none. A parent may come later in the list: in "grandchild first", g points to index 1 and c to
// index 2. A missing parent, a self-parent and every member of a circle all land at the top. In
// the last case, the tail "t" still hangs under b at index 1, although b is top level itself.
TEST(NotebookTagChoiceTest, TagTreeGivesEveryTagAPlace)
{
    struct TCase {
        const char *Name;
        QList<TTagTreeEntry> Tags;
        QList<int> Parents;
    };
    const QList<TCase> cases{
        {"child before its parent", {{"c", "p"}, {"p", ""}}, {1, -1}},
        {"grandchild first", {{"g", "c"}, {"c", "p"}, {"p", ""}}, {1, 2, -1}},
        {"parent missing from the list", {{"o", "gone"}, {"a", ""}}, {-1, -1}},
        {"own parent", {{"s", "s"}}, {-1}},
        {"circle of two", {{"a", "b"}, {"b", "a"}}, {-1, -1}},
        {"circle of three with a tail", {{"a", "c"}, {"b", "a"}, {"c", "b"}, {"t", "b"}}, {-1, -1, -1, 1}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TagTreeParents(c.Tags), c.Parents) << c.Name;
}

// NotebookChoices returns parallel Texts and Guids lists and the index of the note's own notebook.
// A notebook with a stack shows as "stack/name".
TEST(NotebookTagChoiceTest, NotebookEntriesNameTheStackAndKeepTheNotesOwnNotebook)
{
    TGuidValueList notebooks;
    notebooks.push_back(std::make_unique<TGuidValue>(nullptr, "Notebook", "g1", "Inbox"));
    notebooks.push_back(std::make_unique<TGuidValue>(nullptr, "Notebook", "g2", "Projects"));
    notebooks.back()->SetStack("Work");

    TNotebookChoice choice = NotebookChoices(notebooks, "g2", "Projects");
    EXPECT_EQ(choice.Texts, (QStringList{"Inbox", "Work/Projects"}));
    EXPECT_EQ(choice.Guids, (QStringList{"g1", "g2"}));
    EXPECT_EQ(choice.Selected, 1);

    // An excluded notebook is listed for its own note, and selected.
    choice = NotebookChoices(notebooks, "g9", " ");
    EXPECT_EQ(choice.Texts, (QStringList{"Inbox", "Work/Projects", "g9"}));
    EXPECT_EQ(choice.Guids.last(), "g9");
    EXPECT_EQ(choice.Selected, 2);
    choice = NotebookChoices(notebooks, "g9", "Hidden");
    EXPECT_EQ(choice.Texts.last(), "Hidden");
}

// NotebookTagRequest takes the selected notebook, the note's notebook "nb", the checked tags and
// the note's tags "t1, t2". It fills NotebookGuid only when the notebook differs. It fills
// TagGuids only when the set of tags differs: order alone ("t2", "t1") counts as no change. When
// sent, the tags keep the checked order. An empty list (all unchecked) is a real request to drop
// the tags and is distinct from nullopt.
TEST(NotebookTagChoiceTest, RequestSendsOnlyWhatChanged)
{
    const QStringList note{"t1", "t2"};
    struct TCase {
        const char *Name;
        QString Selected;
        QStringList Checked;
        QString Notebook;
        std::optional<QStringList> Tags;
    };
    const QList<TCase> cases{
        {"nothing", "nb", {"t2", "t1"}, "", std::nullopt},
        {"notebook only", "other", {"t1", "t2"}, "other", std::nullopt},
        {"tags only", "nb", {"t1"}, "", QStringList{"t1"}},
        {"both", "other", {"t3", "t1", "t2"}, "other", QStringList{"t3", "t1", "t2"}},
        {"all unchecked", "nb", {}, "", QStringList{}},
        {"same count, another tag", "nb", {"t1", "t3"}, "", QStringList{"t1", "t3"}},
    };
    for (const TCase &c : cases) {
        const TNotebookTagRequest request = NotebookTagRequest(c.Selected, "nb", c.Checked, note);
        EXPECT_EQ(request.NotebookGuid, c.Notebook) << c.Name;
        EXPECT_EQ(request.TagGuids, c.Tags) << c.Name;
        // The two change tests must agree with the request: the update is worth sending exactly
        // when the request carries a notebook or a tag list.
        EXPECT_EQ(NotebookChanged(c.Selected, "nb") || TagsChanged(c.Checked, note), c.Notebook != "" || c.Tags)
            << c.Name;
    }
}

// Names match without regard to case, and when two entries match, the later one wins. "WORK" and
// "work" both give the red of the second entry, 0xFF0000, which becomes QColor(255, 0, 0) with red
// in the high byte. A negative value such as -16 gives no colour, just like a name that is not in
// the list.
TEST(NotebookTagChoiceTest, TagColourMatchesNamesWithoutRegardToCase)
{
    TTagColorList list;
    list.tagcolors = {{"Work", 0x0000FF}, {"work", 0xFF0000}, {"sys", -16}};
    EXPECT_EQ(TagListColor(list, "WORK"), QColor(255, 0, 0));
    EXPECT_EQ(TagListColor(list, "work"), QColor(255, 0, 0));
    EXPECT_EQ(TagListColor(list, "sys"), std::nullopt);
    EXPECT_EQ(TagListColor(list, "other"), std::nullopt);
}

// Opens the dialog on a copy of a fixture note, wired to the fixture's workers and account. It
// records shown failures in Failures and each UpdateDone result in Done, which the helpers below
// read to wait for and judge an update.
class NotebookTagUpdateFormTest : public NoteDialogFixture {
protected:
    std::unique_ptr<TNotebookTagUpdateForm> Open(const std::string &AGuid)
    {
        // The fixture keeps the original item; the form is given a copy, so the form's edits never
        // reach Item.
        Item = ItemFor(AGuid);
        TNotebookTagUpdateHost host;
        host.StartWorker = [this](TWorkerGroup::TWork AWork) { return Workers.Start(std::move(AWork)); };
        // Only "urgent" gets a colour, in any case. The tests find this exact QColor on the tag's
        // node and look for a similar red in its drawn pixels.
        host.TagColor = [](const QString &AName) -> std::optional<QColor> {
            if (AName.compare("URGENT", Qt::CaseInsensitive) == 0)
                return QColor(220, 0, 0);
            return std::nullopt;
        };
        host.Account = Account;
        auto form = std::make_unique<TNotebookTagUpdateForm>(CopyNoteItem(*Item), host);
        form->ShowFailure = [this](const QString &AText) { Failures << AText; };
        // Both lists are loaded before the dialog is shown, so the first test can check the
        // initial choice and tree right after Open.
        form->LoadNotebooks();
        form->LoadTags();
        form->show();
        QObject::connect(form.get(), &TNotebookTagUpdateForm::UpdateDone, [this](bool AOk) { Done << AOk; });
        return form;
    }

    // Looks up a tag node by its exact caption at any depth and returns the first match, or
    // nullptr when no node has that caption.
    static QTreeWidgetItem *Node(TNotebookTagUpdateForm &AForm, const QString &AName)
    {
        const auto found =
            NamedChild<QTreeWidget>(AForm, "TagTreeView")->findItems(AName, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    static void SetChecked(TNotebookTagUpdateForm &AForm, const QString &AName, bool AChecked)
    {
        QTreeWidgetItem *node = Node(AForm, AName);
        // An ASSERT inside a void helper ends only this helper: the test goes on, but the failure
        // is reported with the tag name.
        ASSERT_TRUE(node) << AName.toStdString();
        node->setCheckState(0, AChecked ? Qt::Checked : Qt::Unchecked);
    }

    // Clicks Update and waits until a new UpdateDone result has arrived. It returns true only if a
    // result came in and that result was a success, so a timeout counts as a failure.
    bool Update(TNotebookTagUpdateForm &AForm)
    {
        const qsizetype before = Done.size();
        NamedChild<QPushButton>(AForm, "UpdateButton")->click();
        EXPECT_TRUE(ProcessEventsUntil([&] { return Done.size() > before; }));
        return Done.size() > before && Done.last();
    }

    // Returns a set, so the checks ignore the order in which the service stores the tags.
    std::set<std::string> StoredTags(const std::string &AGuid)
    {
        const auto note = Fake.FindNote(AGuid);
        return {note->tagGuids.cbegin(), note->tagGuids.cend()};
    }

    std::unique_ptr<TTavroEvernoteItem> Item;
    QStringList Failures;
    QList<bool> Done;
};

TEST_F(NotebookTagUpdateFormTest, OpensOnTheNotesChoiceWithEveryTagNested)
{
    auto form = Open(PlanGuid);
    EXPECT_EQ(form->windowTitle(), "Plan");
    // The clash list is computed a second time only to print it when the check fails.
    EXPECT_TRUE(testsupport::WindowAcceleratorClashes(form.get()).isEmpty())
        << testsupport::WindowAcceleratorClashes(form.get()).join('\n').toStdString();
    EXPECT_EQ(NamedChild<QComboBox>(*form, "NotebookComboBox")->currentText(), "Inbox");
    QStringList texts;
    for (int i = 0; i < NamedChild<QComboBox>(*form, "NotebookComboBox")->count(); ++i)
        texts << NamedChild<QComboBox>(*form, "NotebookComboBox")->itemText(i);
    EXPECT_EQ(texts, (QStringList{"Inbox", "Work/Projects"}));
    EXPECT_FALSE(NamedChild<QPushButton>(*form, "UpdateButton")->isEnabled());

    // Top level in list order: the orphan at the top; children under their parents.
    QTreeWidget *tree = NamedChild<QTreeWidget>(*form, "TagTreeView");
    QStringList top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        top << tree->topLevelItem(i)->text(0);
    EXPECT_EQ(top, (QStringList{"orphan", "todo", "zarchive"}));
    ASSERT_TRUE(Node(*form, "achild"));
    EXPECT_EQ(Node(*form, "achild")->parent(), Node(*form, "zarchive"));
    EXPECT_EQ(Node(*form, "urgent")->parent(), Node(*form, "todo"));
    EXPECT_TRUE(Node(*form, "todo")->isExpanded());
    EXPECT_EQ(Node(*form, "todo")->checkState(0), Qt::Checked);
    EXPECT_EQ(Node(*form, "urgent")->checkState(0), Qt::Checked);
    EXPECT_EQ(Node(*form, "achild")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Node(*form, "urgent")->foreground(0).color(), QColor(220, 0, 0));

    // The drawn row of the coloured tag holds its colour.
    tree->resize(300, 300);
    const QRect row = tree->visualItemRect(Node(*form, "urgent"));
    const QImage shot = tree->viewport()->grab(row).toImage();
    bool coloured = false;
    for (int y = 0; y < shot.height() && !coloured; ++y)
        for (int x = 0; x < shot.width() && !coloured; ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Loose bounds accept the anti-aliased edge pixels of text drawn in (220, 0, 0); one
            // such pixel is enough.
            coloured = c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_TRUE(coloured);
}

// The button is enabled only while the choice differs from the note. Going back to the original
// notebook, or rechecking the original tags, disables it again, whatever changes were made in
// between.
TEST_F(NotebookTagUpdateFormTest, UpdateButtonFollowsTheDifferenceFromTheNote)
{
    auto form = Open(PlanGuid);
    NamedChild<QComboBox>(*form, "NotebookComboBox")->setCurrentIndex(1);
    EXPECT_TRUE(NamedChild<QPushButton>(*form, "UpdateButton")->isEnabled());
    NamedChild<QComboBox>(*form, "NotebookComboBox")->setCurrentIndex(0);
    EXPECT_FALSE(NamedChild<QPushButton>(*form, "UpdateButton")->isEnabled());
    SetChecked(*form, "urgent", false);
    EXPECT_TRUE(NamedChild<QPushButton>(*form, "UpdateButton")->isEnabled());
    SetChecked(*form, "achild", true);
    EXPECT_TRUE(NamedChild<QPushButton>(*form, "UpdateButton")->isEnabled());
    SetChecked(*form, "achild", false);
    SetChecked(*form, "urgent", true);
    EXPECT_FALSE(NamedChild<QPushButton>(*form, "UpdateButton")->isEnabled());
    // Esc closes without a change.
    form->reject();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->UpdateResult);
}

// A tags-only update writes the new tag set. The note's notebook, its two resources (with the PNG
// body) and its content must come back from the service exactly as they were before.
TEST_F(NotebookTagUpdateFormTest, TagsOnlyKeepTheNotebookAndTheResources)
{
    const std::string content = Fake.FindNote(PlanGuid)->content;
    auto form = Open(PlanGuid);
    SetChecked(*form, "urgent", false);
    SetChecked(*form, "achild", true);
    ASSERT_TRUE(Update(*form));
    EXPECT_TRUE(form->UpdateResult);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    const auto stored = Fake.FindNote(PlanGuid);
    EXPECT_EQ(stored->notebookGuid, Inbox);
    EXPECT_EQ(StoredTags(PlanGuid), (std::set<std::string>{Todo, Child}));
    ASSERT_EQ(stored->resources.size(), 2u);
    EXPECT_EQ(stored->resources[0].data.body, PngBody);
    EXPECT_EQ(stored->content, content);
}

// The "late" tag is on the note at the service but not in the dialog's lists. Because a
// notebook-only request carries no tag list, the service keeps the note's tags, "late" included.
TEST_F(NotebookTagUpdateFormTest, NotebookOnlyKeepsEveryTagAlsoOneAddedElsewhere)
{
    auto form = Open(PlanGuid);
    // Made on another device after the program signed in: the account's list lacks it.
    const std::string late = Fake.AddTag(Alice, "late");
    AddTagOnTheService(PlanGuid, late);
    NamedChild<QComboBox>(*form, "NotebookComboBox")->setCurrentIndex(1);
    ASSERT_TRUE(Update(*form));
    EXPECT_EQ(Fake.FindNote(PlanGuid)->notebookGuid, Projects);
    EXPECT_EQ(StoredTags(PlanGuid), (std::set<std::string>{Todo, Urgent, late}));
}

TEST_F(NotebookTagUpdateFormTest, UncheckingEveryTagRemovesOnlyTheShownOnes)
{
    auto form = Open(PlanGuid);
    const std::string late = Fake.AddTag(Alice, "late");
    AddTagOnTheService(PlanGuid, late);
    SetChecked(*form, "todo", false);
    SetChecked(*form, "urgent", false);
    ASSERT_TRUE(Update(*form));
    EXPECT_EQ(StoredTags(PlanGuid), (std::set<std::string>{late}));
    EXPECT_EQ(Fake.FindNote(PlanGuid)->notebookGuid, Inbox);
}

// For a note in an excluded notebook, the appended last entry is selected. Updating its tags
// leaves the note in that notebook.
TEST_F(NotebookTagUpdateFormTest, ANoteOfAnExcludedNotebookStaysThere)
{
    auto form = Open(HiddenGuid);
    const QComboBox *notebooks = NamedChild<QComboBox>(*form, "NotebookComboBox");
    EXPECT_EQ(notebooks->currentIndex(), notebooks->count() - 1);
    EXPECT_EQ(form->SelectedNotebookGuid(), Q(Hidden));
    SetChecked(*form, "urgent", true);
    ASSERT_TRUE(Update(*form));
    EXPECT_EQ(Fake.FindNote(HiddenGuid)->notebookGuid, Hidden);
    EXPECT_EQ(StoredTags(HiddenGuid), (std::set<std::string>{Todo, Urgent}));
}

// The service refuses updateNote. The dialog reports one failure text, stays open with the user's
// choice (urgent still unchecked) and with the button and tree usable, and the stored tags remain
// unchanged.
TEST_F(NotebookTagUpdateFormTest, AFailedUpdateKeepsTheDialogOpenWithTheChoice)
{
    auto form = Open(PlanGuid);
    SetChecked(*form, "urgent", false);
    Fake.SetFault({TFakeFaultKind::RateLimit, 30, -1, "updateNote"});
    EXPECT_FALSE(Update(*form));
    EXPECT_EQ(Failures, QStringList{"Note update failed."});
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->UpdateResult);
    EXPECT_TRUE(NamedChild<QPushButton>(*form, "UpdateButton")->isEnabled());
    EXPECT_TRUE(NamedChild<QTreeWidget>(*form, "TagTreeView")->isEnabled());
    EXPECT_EQ(Node(*form, "urgent")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(StoredTags(PlanGuid), (std::set<std::string>{Todo, Urgent}));

    // A refused worker is a failure too.
    Fake.ClearFault();
    // With the workers stopped, starting the update is refused. That counts as a second failure,
    // and nothing reaches the service.
    Workers.StopAndJoin(std::chrono::milliseconds(1000));
    EXPECT_FALSE(Update(*form));
    EXPECT_EQ(Failures.size(), 2);
    Workers.Reopen();

    ASSERT_TRUE(Update(*form));
    EXPECT_TRUE(form->UpdateResult);
    EXPECT_EQ(StoredTags(PlanGuid), (std::set<std::string>{Todo}));
}
