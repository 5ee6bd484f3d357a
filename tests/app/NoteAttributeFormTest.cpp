// The note attributes window: its rows for own and linked notes, the clipboard
// commands, saving a resource and one window per note.
#include "NoteDialogFixture.h"

#include "app/notes/NoteAttributeForm.h"
#include "app/notes/NoteAttributes.h"
#include "foundation/CommonLib.h"
#include "support/Accelerators.h"
#include "support/NamedChild.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace notedialogs;
using testsupport::NamedChild;
using testsupport::ProcessEventsUntil;

namespace {

// Turns milliseconds since the epoch into local-time text "yyyy-MM-dd HH:mm:ss", the form the
// expected Created and Updated values take; 1700003600000 reads one hour later than 1700000000000.
QString Stamp(qint64 AMsec)
{
    return QDateTime::fromMSecsSinceEpoch(AMsec).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Reads only top-level items back as key/value pairs, column 0 as key and column 1 as value, so
// the window's list can be compared with what NoteAttributeRows returns.
QList<TNoteAttributeRow> Rows(const QTreeWidget *AList)
{
    QList<TNoteAttributeRow> rows;
    for (int i = 0; i < AList->topLevelItemCount(); ++i)
        rows.append({AList->topLevelItem(i)->text(0), AList->topLevelItem(i)->text(1)});
    return rows;
}

// Keeps only the keys, in order, so a test can check which rows appear and where without caring
// about their values.
QStringList Keys(const QList<TNoteAttributeRow> &ARows)
{
    QStringList keys;
    for (const auto &row : ARows)
        keys << row.Key;
    return keys;
}

// Makes the given top-level item current, which the copy and save commands act on; a row past the
// end yields a null item and clears the selection.
void Select(QTreeWidget *AList, int ARow)
{
    AList->setCurrentItem(AList->topLevelItem(ARow));
}

} // namespace

// Adds an owner widget that every attribute window in these tests is parented to, so windows can
// be counted and found through it.
class NoteAttributeFormTest : public NoteDialogFixture {
protected:
    void SetUp() override
    {
        NoteDialogFixture::SetUp();
        // Made fresh for each test so that windows left by one test are not found by the next.
        Owner = std::make_unique<QWidget>();
    }
    void TearDown() override
    {
        // Destroying the owner first also destroys every attribute window under it, before the
        // base fixture's teardown runs.
        Owner.reset();
        NoteDialogFixture::TearDown();
    }

    std::unique_ptr<QWidget> Owner;
};

TEST_F(NoteAttributeFormTest, OwnNoteWithTagsShowsEveryRowInOrder)
{
    auto item = ItemFor(PlanGuid);
    // As in a note view: the source URL comes with the content.
    QString content;
    bool fromCache = false;
    ASSERT_TRUE(item->GetNoteContent(-1, content, fromCache));
    const auto stored = Fake.FindNote(PlanGuid);
    const QString guid = Q(PlanGuid);
    // Sixteen rows in display order; the tag names and guids are joined with ", " in the note's
    // tag order, and the App link is built from user id, shard, note guid and notebook guid, in
    // that order.
    const QList<TNoteAttributeRow> expected{
        {"Title", "Plan"},
        {"Guid", guid},
        {"Created", Stamp(1700000000000)},
        {"Updated", Stamp(1700003600000)},
        {"UpdateSequenceNum", QString::number(stored->updateSequenceNum)},
        {"Notebook", "Inbox"},
        {"Notebook Guid", Q(Inbox)},
        {"Tag Name", "todo, urgent"},
        {"Tag Guid", Q(Todo) + ", " + Q(Urgent)},
        {"App link", "evernote:///view/" + QString::number(Alice) + "/s1/" + guid + "/" + Q(Inbox)},
        {"Web link", item->WebLink()},
        {"Source url", "https://example.com/source"},
        {"Include crypto", ""},
        {"Shard id", "s1"},
        {"User id", QString::number(Alice)},
        {"User name", "alice"},
    };
    // The web link is taken from the item, so this line alone checks that it names the note.
    EXPECT_TRUE(item->WebLink().contains(guid));
    // The row builder is checked apart from the window, so a mismatch shows which side differs.
    EXPECT_EQ(NoteAttributeRows(*item), expected);

    // The window shows the same rows, and "Copy all" gives them byte for byte.
    TNoteAttributeForm *form = ShowNoteAttributeForm(*item, Owner.get());
    // The title is the note title followed directly by its guid in parentheses.
    EXPECT_EQ(form->windowTitle(), "Plan(" + guid + ")");
    // The helper's list must be empty; whatever it finds is printed in the failure message.
    EXPECT_TRUE(testsupport::WindowAcceleratorClashes(form).isEmpty())
        << testsupport::WindowAcceleratorClashes(form).join('\n').toStdString();
    EXPECT_EQ(form->Guid, guid);
    EXPECT_EQ(Rows(NamedChild<QTreeWidget>(*form, "AttributeListView")), expected);
    NamedChild<QAction>(*form, "popAttrCopyAll")->trigger();
    QString all;
    // Copy all writes one "key TAB value" line per row, the last one with a newline too, and an
    // empty value still keeps its tab, as in "Include crypto\t\n".
    for (const auto &row : expected)
        all += row.Key + "\t" + row.Value + "\n";
    EXPECT_EQ(QApplication::clipboard()->text(), all);
    EXPECT_TRUE(all.startsWith("Title\tPlan\nGuid\t" + guid + "\n"));

    // Row 5 is Notebook in the order above, so Copy value puts "Inbox" on the clipboard.
    Select(NamedChild<QTreeWidget>(*form, "AttributeListView"), 5);
    NamedChild<QAction>(*form, "popAttrCopyValue")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "Inbox");
}

TEST_F(NoteAttributeFormTest, TagRowsAppearOnlyForTaggedNotesAndLinkedRowsOnlyForLinkedNotes)
{
    auto single = ItemFor(SingleGuid);
    const auto singleRows = NoteAttributeRows(*single);
    const auto tagName = std::find_if(singleRows.cbegin(), singleRows.cend(),
                                      [](const auto &ARow) { return ARow.Key == "Tag Name"; });
    ASSERT_NE(tagName, singleRows.cend());
    // A single tag gives its bare name, with no separator.
    EXPECT_EQ(tagName->Value, "todo");
    // Single lies in alice's own Inbox, so it has no Linked Notebook rows.
    EXPECT_FALSE(Keys(singleRows).contains("Linked Notebook"));

    const auto linked = LinkedNotebook();
    ASSERT_TRUE(linked);
    auto shared = ItemFor(SharedGuid, linked);
    const auto rows = NoteAttributeRows(*shared);
    // For a linked notebook's note the three Linked Notebook rows stand between Notebook Guid and
    // App link, and no tag rows appear because the shared note has no tags, giving seventeen keys.
    EXPECT_EQ(Keys(rows), (QStringList{"Title", "Guid", "Created", "Updated", "UpdateSequenceNum", "Notebook",
                                       "Notebook Guid", "Linked Notebook", "Linked Notebook Linked Guid",
                                       "Linked Notebook Guid", "App link", "Web link", "Source url", "Include crypto",
                                       "Shard id", "User id", "User name"}));
    // Rows 7 to 9 hold the name given at sharing, the linked notebook guid that ShareNotebook
    // returned, and the guid of bob's own notebook.
    EXPECT_EQ(rows[7].Value, "Bob's book");
    EXPECT_EQ(rows[8].Value, Q(LinkedGuid));
    EXPECT_EQ(rows[9].Value, Q(BobBook));
    // The account's own identity, also for a linked notebook's note.
    EXPECT_EQ(rows.last().Value, "alice");
}

TEST_F(NoteAttributeFormTest, ResourcesWithoutBodiesShowZeroAndCannotBeSaved)
{
    auto item = ItemFor(PlanGuid);
    QString content;
    bool fromCache = false;
    ASSERT_TRUE(item->GetNoteContent(-1, content, fromCache));
    TNoteAttributeForm *form = ShowNoteAttributeForm(*item, Owner.get());
    int asked = 0;
    // The stub stands in for the file dialog and counts each time it is asked, so the count shows
    // whether a save ever got that far.
    form->ChooseSaveFile = [&](const QString &) {
        ++asked;
        return PathOf("never");
    };
    QTreeWidget *list = NamedChild<QTreeWidget>(*form, "ResourceListView");
    // Plan carries two resources, the PNG and the PDF.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(TNoteAttributeForm::ColName), "a.png");
    EXPECT_EQ(list->topLevelItem(0)->text(TNoteAttributeForm::ColType), "image/png");
    // Size reads 0 because only the content was loaded, not the resource bodies; the hash still
    // shows.
    EXPECT_EQ(list->topLevelItem(0)->text(TNoteAttributeForm::ColSize), "0");
    EXPECT_EQ(list->topLevelItem(0)->text(TNoteAttributeForm::ColHash), PngHash);
    EXPECT_FALSE(list->topLevelItem(0)->text(TNoteAttributeForm::ColGuid).isEmpty());

    // Nothing selected: the commands do nothing.
    QApplication::clipboard()->setText("before");
    list->setCurrentItem(nullptr);
    for (QAction *action : {NamedChild<QAction>(*form, "popResCopyName"), NamedChild<QAction>(*form, "popResCopy"),
                            NamedChild<QAction>(*form, "popResSaveAs"), NamedChild<QAction>(*form, "popAttrCopyValue")})
        action->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");

    // With a row selected but its body not cached, Save As stops before asking for a file name, so
    // the count stays 0.
    Select(list, 0);
    NamedChild<QAction>(*form, "popResSaveAs")->trigger();
    EXPECT_EQ(asked, 0);

    // Once the bodies are cached, a new fill shows their sizes.
    ASSERT_TRUE(item->GetResource(false));
    ShowNoteAttributeForm(*item, Owner.get());
    EXPECT_EQ(list->topLevelItem(0)->text(TNoteAttributeForm::ColSize), FormatThousands(qint64(PngBody.size())));
    Select(list, 0);
    // Copy puts each column of the row on its own line, in the order name, type, size, guid, hash,
    // each line ending in a newline.
    NamedChild<QAction>(*form, "popResCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(),
              "a.png\nimage/png\n" + FormatThousands(qint64(PngBody.size())) + "\n" +
                  list->topLevelItem(0)->text(TNoteAttributeForm::ColGuid) + "\n" + PngHash + "\n");
    NamedChild<QAction>(*form, "popResCopySize")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), FormatThousands(qint64(PngBody.size())));
}

TEST_F(NoteAttributeFormTest, SaveAsProposesASafeNameAndLeavesAWritableCopy)
{
    auto item = ItemFor(PlanGuid);
    QString content;
    bool fromCache = false;
    ASSERT_TRUE(item->GetNoteContent(-1, content, fromCache));
    ASSERT_TRUE(item->GetResource(false));
    TNoteAttributeForm *form = ShowNoteAttributeForm(*item, Owner.get());
    QTreeWidget *list = NamedChild<QTreeWidget>(*form, "ResourceListView");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    QStringList failures;
    // Failures are collected here instead of being shown in message boxes.
    form->ShowFailure = [&](const QString &AText) { failures << AText; };

    // The service's name carries a folder part: only its last part is proposed.
    QString proposed;
    // Records the proposed name and returns an empty path, which cancels the save.
    form->ChooseSaveFile = [&](const QString &AProposed) {
        proposed = AProposed;
        return QString();
    };
    Select(list, 1);
    // The list shows the name as stored, parent-folder part included; only the proposal is
    // trimmed.
    EXPECT_EQ(list->topLevelItem(1)->text(TNoteAttributeForm::ColName), "../evil/report.pdf");
    NamedChild<QAction>(*form, "popResSaveAs")->trigger();
    EXPECT_EQ(QFileInfo(proposed).fileName(), "report.pdf");
    EXPECT_FALSE(proposed.contains(".."));

    // The cached body is read-only; an older read-only file stands at the target.
    const QString cached = list->topLevelItem(0)->data(0, TNoteAttributeForm::CachePathRole).toString();
    // The body is made read-only; saving must still copy it and leave the copy writable for its
    // owner.
    ASSERT_TRUE(QFile::setPermissions(cached, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // A read-only file with other contents already stands at the target, so the save must replace
    // it.
    const QString target = WriteFile("saved/picture.png", "old");
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner));
    form->ChooseSaveFile = [&](const QString &) { return target; };
    Select(list, 0);
    NamedChild<QAction>(*form, "popResSaveAs")->trigger();
    EXPECT_EQ(ReadFile(target), QByteArray::fromStdString(PngBody));
    EXPECT_TRUE(QFile::permissions(target) & QFileDevice::WriteOwner);
    EXPECT_TRUE(failures.isEmpty());

    // A failed copy is told.
    form->ChooseSaveFile = [&](const QString &) { return PathOf("missing/folder/picture.png"); };
    NamedChild<QAction>(*form, "popResSaveAs")->trigger();
    EXPECT_EQ(failures.size(), 1);

    // A link planted in the cache in place of the body: what it names is not saved.
    const QString outside = WriteFile("outside.txt", "private");
    ASSERT_TRUE(QFile::remove(cached));
    // QFile::link makes a symbolic link here, so the cache path now points at a file outside the
    // cache.
    ASSERT_TRUE(QFile::link(outside, cached));
    const QString linked = PathOf("saved/linked.png");
    form->ChooseSaveFile = [&](const QString &) { return linked; };
    NamedChild<QAction>(*form, "popResSaveAs")->trigger();
    // Nothing may be written at the target, and the refusal counts as the second failure.
    EXPECT_FALSE(QFileInfo::exists(linked));
    EXPECT_EQ(failures.size(), 2);
}

TEST_F(NoteAttributeFormTest, OneWindowPerNoteRefilledRaisedAndRestored)
{
    auto item = ItemFor(PlanGuid);
    TNoteAttributeForm *first = ShowNoteAttributeForm(*item, Owner.get());
    // Minimised first, so the next request can be seen to restore it.
    first->showMinimized();
    ASSERT_TRUE(first->windowState() & Qt::WindowMinimized);

    // The same note with a newer title: the same window, refilled and restored.
    TNoteStoreClient store(Q(Fake.NoteStoreUrl("s1")));
    edam::Note note;
    store->getNoteWithResultSpec(note, AliceToken, PlanGuid, edam::NoteResultSpec());
    note.__set_title("Plan v2");
    // With the resources flag cleared, the update carries no resources and changes only the title.
    note.__isset.resources = false;
    edam::Note updated;
    store->updateNote(updated, AliceToken, note);
    // A new item built from the updated note, as a fresh search would give.
    auto newer = ItemFor(PlanGuid);
    TNoteAttributeForm *second = ShowNoteAttributeForm(*newer, Owner.get());
    // The lookup goes by note rather than by item object, so the new item finds the old window.
    EXPECT_EQ(second, first);
    EXPECT_FALSE(second->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(NamedChild<QTreeWidget>(*second, "AttributeListView")->topLevelItem(0)->text(1), "Plan v2");
    // Still the sixteen rows of an owned note with tags.
    EXPECT_EQ(NamedChild<QTreeWidget>(*second, "AttributeListView")->topLevelItemCount(), 16);
    EXPECT_EQ(Owner->findChildren<TNoteAttributeForm *>().size(), 1);

    // Another note has its own window.
    auto single = ItemFor(SingleGuid);
    TNoteAttributeForm *other = ShowNoteAttributeForm(*single, Owner.get());
    EXPECT_NE(other, first);
    // The older item for the same note still maps to the first window.
    EXPECT_EQ(FindNoteAttributeForm(Owner.get(), *item), first);

    // Esc and Ctrl+W close; a closed window is freed and a new request makes a new one.
    QStringList keys;
    for (QAction *action : first->actions())
        keys << action->shortcut().toString();
    EXPECT_TRUE(keys.contains("Esc"));
    EXPECT_TRUE(keys.contains("Ctrl+W"));
    // QPointer becomes null once the window is deleted, which shows it was freed.
    QPointer<TNoteAttributeForm> gone(first);
    for (QAction *action : first->actions())
        if (action->shortcut() == QKeySequence(Qt::Key_Escape))
            action->trigger();
    EXPECT_FALSE(first->isVisible());
    // A closed window no longer counts for lookup, even before it is deleted.
    EXPECT_EQ(FindNoteAttributeForm(Owner.get(), *item), nullptr);
    // Runs the pending deferred deletion now, without waiting for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    TNoteAttributeForm *again = ShowNoteAttributeForm(*item, Owner.get());
    EXPECT_NE(again, nullptr);
    // Two: the other note's window and the new one.
    EXPECT_EQ(Owner->findChildren<TNoteAttributeForm *>().size(), 2);
}
