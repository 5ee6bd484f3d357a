// The timestamp dialog against the fake service: loading, picking, saving, failures,
// and the note frame's menu item that opens it.
#include "app/GuiMainForm.h"
#include "app/notes/NoteFrame.h"
#include "app/notes/SetTimestampForm.h"
#include "evernote/EdamTime.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "evernote/LinkedNotebook.h"
#include "foundation/IniFile.h"
#include "support/Accelerators.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"
#include "support/MessageBoxCloser.h"
#include "support/NamedChild.h"

#include <FakeEvernote.h>
#include <FakeSampleData.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;
namespace edam = evernote::edam;

namespace {

using testsupport::ProcessEventsUntil;

// The modal dialog that is currently active, or null when none is open or the active modal widget
// is another kind of window. Tests poll it to see the dialog open and close.
TSetTimestampForm *OpenDialog()
{
    return qobject_cast<TSetTimestampForm *>(QApplication::activeModalWidget());
}

using testsupport::NamedChild;
using testsupport::TBoxCloser;

// Texts of one column across every top-level row. The tests use column 0 for the place, column 1
// for the value and column 2 for the resource's file name.
QStringList Column(QTreeWidget *AList, int AColumn)
{
    QStringList texts;
    for (int i = 0; i < AList->topLevelItemCount(); ++i)
        texts << AList->topLevelItem(i)->text(AColumn);
    return texts;
}

} // namespace

class SetTimestampFormTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();
        Pref = PrefDir();
        // Program-folder patterns are written with a BOM and CRLF line ends. The date is eight
        // digits with no neighboring digits; the time is "_hhmm" with optional seconds, followed
        // by a dot. So "IMG_20210415_103000.png" yields 2021-04-15 and 10:30:00.
        WriteFile("program/date.reg.txt", "\xEF\xBB\xBF(?<!\\d)(\\d{4})(\\d\\d)(\\d\\d)(?!\\d)\r\n");
        WriteFile("program/time.reg.txt", "\xEF\xBB\xBF_(\\d\\d)(\\d\\d)(\\d\\d)?\\.\r\n");

        // Ada owns the account under test. Ben's notebook is shared with Ada under the name "Times
        // shared", which the linked-notebook test looks up.
        const auto accounts = FillSampleData(Fake);
        Ada = accounts.at(0);
        Ben = accounts.at(1);
        Book = Fake.AddNotebook(Ada.UserId, "Times");
        Tag = Fake.AddTag(Ada.UserId, "dated");
        SharedBook = Fake.AddNotebook(Ben.UserId, "Ben's times");
        Fake.ShareNotebook(Ben.UserId, SharedBook, Ada.UserId, "Times shared");
        // The fake service has to be running before the account below authenticates against its
        // note-store URL.
        ASSERT_TRUE(Fake.Start());

        TMainFormOptions options;
        options.Arguments = {"/NA"};
        options.ProgramDir = PathOf("program");
        options.WorkerStopBound = 2000ms;
        Form = std::make_unique<TGuiMainForm>(options);

        QDir().mkpath(PathOf("account"));
        Account = std::make_shared<TTavroEvernote>(QString::fromStdString(Ada.Token),
                                                   QString::fromStdString(Fake.NoteStoreUrl(Ada.Shard)),
                                                   PathOf("account"));
        Account->SetUseEvernoteCache(false);
        Account->SetLinkedNotebookFactory(TTavroLinkedNotebook::Factory());
        ASSERT_TRUE(Account->Authentication(false));
    }

    void TearDown() override
    {
        // A dialog left open by a failed assertion is closed first, and the form is released
        // before the account.
        if (auto *dialog = OpenDialog())
            dialog->close();
        Form.reset();
        Account.reset();
        ConfigFolderTest::TearDown();
    }

    // A note with one image named by its date and time, tagged, in its own notebook.
    std::string AddPhotoNote(int32_t AUserId, const std::string &ABook, std::vector<std::string> ATags = {})
    {
        // The resource's file name carries both a date and a time for the pattern files, and its
        // timestamp is 01:30 UTC. Its recognition word 19990203 matches the eight-digit date
        // pattern.
        edam::Resource image = TFakeEvernote::MakeResource("image/png", "PNGDATA", "IMG_20210415_103000.png");
        image.attributes.__set_timestamp(QDateTime(QDate(2021, 4, 15), QTime(1, 30), Qt::UTC).toMSecsSinceEpoch());
        edam::Data recognition;
        recognition.__set_body("<recoIndex><item><t w=\"9\">19990203</t></item></recoIndex>");
        image.__set_recognition(recognition);
        edam::Note note = TFakeEvernote::MakeNote("Holiday photo", "<p>" + TFakeEvernote::MediaTag(image) + "</p>", ABook);
        note.__set_resources({image});
        // Tags are set only when given, so the stored tag list can be compared exactly after
        // saving.
        if (!ATags.empty())
            note.__set_tagGuids(ATags);
        return Fake.AddNote(AUserId, note);
    }

    std::unique_ptr<TTavroEvernoteItem> ItemFor(const std::string &AGuid,
                                                std::shared_ptr<ITavroLinkedNotebook> ALinked = nullptr)
    {
        // The item is built from the stored note's current title, notebook and update sequence
        // number. EXPECT is used rather than ASSERT because this helper returns a value.
        const auto stored = Fake.FindNote(AGuid);
        EXPECT_TRUE(stored.has_value());
        auto metadata = std::make_shared<edam::NoteMetadata>();
        metadata->__set_guid(AGuid);
        metadata->__set_title(stored->title);
        metadata->__set_notebookGuid(stored->notebookGuid);
        metadata->__set_updateSequenceNum(stored->updateSequenceNum);
        return std::make_unique<TTavroEvernoteItem>(Account.get(), INoteMetadata(metadata), std::move(ALinked));
    }

    TSetTimestampForm *Open(TTavroEvernoteItem &AItem, bool *ASaved = nullptr)
    {
        // The saved callback sets the flag only when one was passed; tests wait on that flag to
        // know the save finished.
        ShowSetTimestampForm(Form->SetTimestampHost(), &AItem, [ASaved] {
            if (ASaved)
                *ASaved = true;
        });
        // Events are processed until the dialog is the active modal widget. If it never shows,
        // null is returned and the caller's ASSERT stops the test.
        ProcessEventsUntil([] { return OpenDialog() != nullptr; });
        return OpenDialog();
    }

    static qint64 LocalMs(QDate ADate, QTime ATime)
    {
        // Converts a local wall-clock date and time into the service's millisecond value, which
        // saved notes are compared against.
        return DateTimeToEdamTime(QDateTime(ADate, ATime), false);
    }

    TFakeEvernote Fake;
    TSampleAccount Ada, Ben;
    std::string Book, Tag, SharedBook;
    QString Pref;
    std::unique_ptr<TGuiMainForm> Form;
    std::shared_ptr<TTavroEvernote> Account;
};

TEST_F(SetTimestampFormTest, SaveChangesOnlyTheTwoTimes)
{
    const std::string guid = AddPhotoNote(Ada.UserId, Book, {Tag});
    auto item = ItemFor(guid);
    bool saved = false;
    TSetTimestampForm *dialog = Open(*item, &saved);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Holiday photo");
    EXPECT_TRUE(testsupport::WindowAcceleratorClashes(dialog).isEmpty())
        << testsupport::WindowAcceleratorClashes(dialog).join('\n').toStdString();
    // Candidates from the timestamp and from the file name.
    EXPECT_TRUE(Column(NamedChild<QTreeWidget>(*dialog, "RecognitionDateListView"), 0).contains("Name"));
    EXPECT_TRUE(Column(NamedChild<QTreeWidget>(*dialog, "RecognitionTimeListView"), 0).filter("Filename").size() > 0);
    EXPECT_TRUE(Column(NamedChild<QTreeWidget>(*dialog, "RecognitionDateListView"), 0).contains("Recognition"));
    // Column 2 shows the resource file that a candidate came from.
    EXPECT_TRUE(
        Column(NamedChild<QTreeWidget>(*dialog, "RecognitionDateListView"), 2).contains("IMG_20210415_103000.png"));
    EXPECT_TRUE(NamedChild<QDateEdit>(*dialog, "UpdateDatePicker")->isEnabled());

    // Picking the file name's time into the created time.
    QTreeWidget *times = NamedChild<QTreeWidget>(*dialog, "RecognitionTimeListView");
    // The time text's format depends on the locale, so the hour may lack a leading zero and any
    // character is accepted as a separator.
    const int row = Column(times, 1).indexOf(QRegularExpression("^0?10.30.00"));
    ASSERT_GE(row, 0) << Column(times, 1).join(" | ").toStdString();
    times->setCurrentItem(times->topLevelItem(row));
    NamedChild<QDateEdit>(*dialog, "CreateDatePicker")->setDate(QDate(2020, 1, 2));
    // The button copies only the selected row's time into the created pickers. The date set just
    // before it stays, as the stored value shows.
    NamedChild<QPushButton>(*dialog, "SetCreateTimeButton")->click();
    EXPECT_EQ(NamedChild<QTimeEdit>(*dialog, "CreateTimePicker")->time(), QTime(10, 30));
    NamedChild<QDateEdit>(*dialog, "UpdateDatePicker")->setDate(QDate(2020, 2, 3));
    // 789 ms is given so the check below shows that milliseconds are dropped on save.
    NamedChild<QTimeEdit>(*dialog, "UpdateTimePicker")->setTime(QTime(4, 5, 6, 789));
    NamedChild<QPushButton>(*dialog, "SaveButton")->click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return saved; }));
    // A successful save both calls the callback and closes the dialog.
    EXPECT_TRUE(ProcessEventsUntil([] { return OpenDialog() == nullptr; }));

    const auto stored = Fake.FindNote(guid);
    ASSERT_TRUE(stored.has_value());
    // Only created and updated change; the resource data, tag list and notebook checked below are
    // as before.
    EXPECT_EQ(stored->created, LocalMs(QDate(2020, 1, 2), QTime(10, 30)));
    EXPECT_EQ(stored->updated, LocalMs(QDate(2020, 2, 3), QTime(4, 5, 6)));
    EXPECT_EQ(stored->updated % 1000, 0);
    ASSERT_EQ(stored->resources.size(), 1u);
    EXPECT_EQ(stored->resources[0].data.body, "PNGDATA");
    EXPECT_EQ(stored->tagGuids, std::vector<std::string>{Tag});
    EXPECT_EQ(stored->notebookGuid, Book);
}

TEST_F(SetTimestampFormTest, CreatedEqualsUpdatedSendsOneValueAndDoubleClickSetsOnlyCreated)
{
    // With this preference stored, the dialog opens with updated tied to created. The check box is
    // on, and the update date picker and button are disabled.
    TIniFile(Pref + "/Sorvanel.ini").WriteBool("SetDateTime", "AlwaysCreatedEqUpdated", true);
    const std::string guid = AddPhotoNote(Ada.UserId, Book);
    auto item = ItemFor(guid);
    bool saved = false;
    TSetTimestampForm *dialog = Open(*item, &saved);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(NamedChild<QCheckBox>(*dialog, "UpdatedNullCheckBox")->isChecked());
    EXPECT_FALSE(NamedChild<QDateEdit>(*dialog, "UpdateDatePicker")->isEnabled());
    EXPECT_FALSE(NamedChild<QPushButton>(*dialog, "SetUpdateTimeButton")->isEnabled());

    const QDate updatedBefore = NamedChild<QDateEdit>(*dialog, "UpdateDatePicker")->date();
    QTreeWidget *dates = NamedChild<QTreeWidget>(*dialog, "RecognitionDateListView");
    ASSERT_GT(dates->topLevelItemCount(), 0);
    // Dates run latest first, so the first row is 2021-04-15. A double click fills only the
    // created date and leaves the disabled update picker unchanged.
    dates->setCurrentItem(dates->topLevelItem(0));
    emit dates->itemDoubleClicked(dates->topLevelItem(0), 0);
    EXPECT_EQ(NamedChild<QDateEdit>(*dialog, "CreateDatePicker")->date(), QDate(2021, 4, 15));
    EXPECT_EQ(NamedChild<QDateEdit>(*dialog, "UpdateDatePicker")->date(), updatedBefore);

    NamedChild<QTimeEdit>(*dialog, "CreateTimePicker")->setTime(QTime(8, 9, 10));
    NamedChild<QPushButton>(*dialog, "SaveButton")->click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return saved; }));
    const auto stored = Fake.FindNote(guid);
    EXPECT_EQ(stored->created, LocalMs(QDate(2021, 4, 15), QTime(8, 9, 10)));
    // With the box checked, the saved note gets the created value as its updated value too.
    EXPECT_EQ(stored->updated, stored->created);
}

TEST_F(SetTimestampFormTest, RefusedSaveKeepsTheDialogWithSaveEnabled)
{
    const std::string guid = AddPhotoNote(Ada.UserId, Book);
    auto item = ItemFor(guid);
    bool saved = false;
    TSetTimestampForm *dialog = Open(*item, &saved);
    ASSERT_NE(dialog, nullptr);
    const auto before = Fake.FindNote(guid);

    // Each fault makes only the updateNote call fail: first a rate limit, then a missing note.
    // Both report the same message.
    for (const TFakeFault &fault : {TFakeFault(TFakeFaultKind::RateLimit, 30, -1, "updateNote"),
                                    TFakeFault(TFakeFaultKind::NotFound, 0, -1, "updateNote")}) {
        Fake.SetFault(fault);
        NamedChild<QDateEdit>(*dialog, "CreateDatePicker")->setDate(QDate(2019, 5, 6));
        // Collects and closes the message boxes shown during this pass, so each fault gets a fresh
        // collector.
        TBoxCloser boxes;
        NamedChild<QPushButton>(*dialog, "SaveButton")->click();
        // Save is disabled at once, before the request's outcome is known.
        EXPECT_FALSE(NamedChild<QPushButton>(*dialog, "SaveButton")->isEnabled());
        ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.Texts.isEmpty(); }));
        EXPECT_EQ(boxes.Texts, QStringList{"Failed to update the note."});
        // After the failure is reported, save is enabled again within two seconds. The dialog
        // stays open and keeps the edit.
        ProcessEventsUntil([&] { return NamedChild<QPushButton>(*dialog, "SaveButton")->isEnabled(); }, 2000);
        EXPECT_TRUE(NamedChild<QPushButton>(*dialog, "SaveButton")->isEnabled());
        EXPECT_EQ(OpenDialog(), dialog);
        EXPECT_EQ(NamedChild<QDateEdit>(*dialog, "CreateDatePicker")->date(), QDate(2019, 5, 6));
        EXPECT_FALSE(saved);
    }
    // Neither failed attempt changed the stored note.
    EXPECT_EQ(Fake.FindNote(guid)->created, before->created);
    Fake.ClearFault();
}

TEST_F(SetTimestampFormTest, NoteThatCannotBeFetchedShowsNoDialog)
{
    const std::string guid = AddPhotoNote(Ada.UserId, Book);
    auto item = ItemFor(guid);
    // Only the note fetch fails, so the failure comes before any dialog is built.
    Fake.SetFault(TFakeFault(TFakeFaultKind::NotFound, 0, -1, "getNoteWithResultSpec"));
    TBoxCloser boxes;
    ShowSetTimestampForm(Form->SetTimestampHost(), item.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.Texts.isEmpty(); }));
    // The load failure shows this message, and no dialog opens.
    EXPECT_EQ(boxes.Texts, QStringList{"Could not load notes."});
    EXPECT_EQ(OpenDialog(), nullptr);
    Fake.ClearFault();
}

TEST_F(SetTimestampFormTest, BadPatternLinesAndMissingFilesDoNotStopTheDialog)
{
    // The preference folder's list wins; its bad line is skipped. No time list anywhere.
    WriteFile("config/Dralmoxen/Sorvanel/date.reg.txt", "\xEF\xBB\xBF([bad\r\n(\\d{4})(\\d\\d)(\\d\\d)_\r\n");
    // With no time file in either folder there are no time patterns, so no "Filename" time rows
    // appear.
    QFile::remove(PathOf("program/time.reg.txt"));
    const std::string guid = AddPhotoNote(Ada.UserId, Book);
    auto item = ItemFor(guid);
    TSetTimestampForm *dialog = Open(*item);
    ASSERT_NE(dialog, nullptr);
    // The preference pattern needs a trailing underscore, which "IMG_20210415_" provides, so the
    // name still yields a date.
    EXPECT_TRUE(Column(NamedChild<QTreeWidget>(*dialog, "RecognitionDateListView"), 0).contains("Name"));
    EXPECT_TRUE(Column(NamedChild<QTreeWidget>(*dialog, "RecognitionTimeListView"), 0).filter("Filename").isEmpty());
    // Timestamp times need no pattern, so they still appear.
    EXPECT_FALSE(Column(NamedChild<QTreeWidget>(*dialog, "RecognitionTimeListView"), 0).filter("Timestamp").isEmpty());
}

TEST_F(SetTimestampFormTest, NoteOfALinkedNotebookIsSavedThroughItsOwnStore)
{
    std::shared_ptr<ITavroLinkedNotebook> linked;
    // The shared notebook is found by the name it was shared to Ada under.
    for (const auto &value : Account->LinkedNotebookList())
        if (value->Value() == "Times shared")
            linked = value->DataAs<ITavroLinkedNotebook>();
    ASSERT_NE(linked, nullptr);
    // The note lives in Ben's account. The item is given the linked notebook, which the dialog
    // then loads and saves through.
    const std::string guid = AddPhotoNote(Ben.UserId, SharedBook);
    auto item = ItemFor(guid, linked);
    bool saved = false;
    TSetTimestampForm *dialog = Open(*item, &saved);
    ASSERT_NE(dialog, nullptr);
    NamedChild<QDateEdit>(*dialog, "CreateDatePicker")->setDate(QDate(2018, 7, 8));
    NamedChild<QTimeEdit>(*dialog, "CreateTimePicker")->setTime(QTime(9, 0));
    NamedChild<QPushButton>(*dialog, "SaveButton")->click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return saved; }));
    EXPECT_EQ(Fake.FindNote(guid)->created, LocalMs(QDate(2018, 7, 8), QTime(9, 0)));
}

TEST_F(SetTimestampFormTest, FrameItemOpensTheDialogForItsNoteAndReloadsAfterSaving)
{
    const std::string guid = AddPhotoNote(Ada.UserId, Book);
    auto item = ItemFor(guid);
    // The frame's page builder is replaced by a counter, so a reload after saving shows up as a
    // new build.
    TNoteFrame frame(Form->NoteFrameHost());
    std::atomic<int> builds = 0;
    frame.SetPageBuilder([&builds](TTavroEvernoteItem &, qint32) {
        ++builds;
        return QString();
    });
    frame.LoadEvernoteItem(item.get(), false);
    // The note loads asynchronously; the count taken afterwards leaves out the first page build.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !frame.NoteBusy(); }));
    const int buildsBefore = builds;

    // The main menu forwards by name; the item is enabled for the note it holds.
    QAction *action = frame.MenuAction("popSetTimeForm");
    ASSERT_NE(action, nullptr);
    // The & marks the accelerator key in the menu text.
    EXPECT_EQ(action->text(), "Set date &time...");
    EXPECT_EQ(action->shortcut(), QKeySequence("Ctrl+Shift+T"));
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    ASSERT_TRUE(ProcessEventsUntil([] { return OpenDialog() != nullptr; }));
    TSetTimestampForm *dialog = OpenDialog();
    EXPECT_EQ(dialog->windowTitle(), "Holiday photo");
    NamedChild<QDateEdit>(*dialog, "CreateDatePicker")->setDate(QDate(2017, 1, 1));
    NamedChild<QPushButton>(*dialog, "SaveButton")->click();
    ASSERT_TRUE(ProcessEventsUntil([] { return OpenDialog() == nullptr; }));
    // Saving from the frame's dialog makes the frame build its page again.
    EXPECT_TRUE(ProcessEventsUntil([&] { return builds > buildsBefore; }));
    // The created value is read back in local time, where the date set in the dialog is
    // 2017-01-01.
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(Fake.FindNote(guid)->created).date(), QDate(2017, 1, 1));
}

TEST_F(SetTimestampFormTest, FrameItemIsDisabledForANoteInTheTrash)
{
    edam::Note note = TFakeEvernote::MakeNote("Thrown away", "<p>x</p>", Book);
    // The note is stored inactive with a deletion time. Its metadata carries a deletion time too,
    // so the item reports itself deleted.
    note.__set_active(false);
    note.__set_deleted(QDateTime::currentMSecsSinceEpoch());
    const std::string guid = Fake.AddNote(Ada.UserId, note);
    auto metadata = std::make_shared<edam::NoteMetadata>();
    metadata->__set_guid(guid);
    metadata->__set_title("Thrown away");
    metadata->__set_deleted(QDateTime::currentMSecsSinceEpoch());
    TTavroEvernoteItem item(Account.get(), INoteMetadata(metadata));
    ASSERT_TRUE(item.IsDeleted());
    TNoteFrame frame(Form->NoteFrameHost());
    frame.SetPageBuilder([](TTavroEvernoteItem &, qint32) { return QString(); });
    QAction *action = frame.MenuAction("popSetTimeForm");
    EXPECT_FALSE(action->isEnabled()); // no note yet
    frame.LoadEvernoteItem(&item, false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !frame.NoteBusy(); }));
    // Loading a deleted note leaves the item disabled.
    EXPECT_FALSE(frame.MenuAction("popSetTimeForm")->isEnabled());
    // Triggering a disabled QAction does nothing, so one round of events shows no dialog.
    action->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenDialog(), nullptr);
}

// What the main menu's "Note date &time..." does: the active tab's frame runs its item.
TEST_F(SetTimestampFormTest, ActiveTabsFrameItemByNameOpensTheDialogAndSaves)
{
    const std::string guid = AddPhotoNote(Ada.UserId, Book);
    auto item = ItemFor(guid);
    // Opening the note makes its frame the active one, which is the frame the main menu item acts
    // on.
    INoteView *view = Form->OpenNoteByNoteItem(item.get(), false, false);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(Form->ActiveNoteFrame(), view);
    // The view's widget is the TNoteFrame; the test waits for its load to finish before looking at
    // the item.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !static_cast<TNoteFrame *>(view->Widget())->NoteBusy(); }));

    QAction *action = Form->ActiveNoteFrame()->MenuAction("popSetTimeForm");
    ASSERT_TRUE(action && action->isEnabled());
    action->trigger();
    ASSERT_TRUE(ProcessEventsUntil([] { return OpenDialog() != nullptr; }));
    NamedChild<QDateEdit>(*OpenDialog(), "CreateDatePicker")->setDate(QDate(2016, 6, 6));
    // Checking this box makes the save send the created value as updated as well, as the last
    // check shows.
    NamedChild<QCheckBox>(*OpenDialog(), "UpdatedNullCheckBox")->setChecked(true);
    NamedChild<QPushButton>(*OpenDialog(), "SaveButton")->click();
    ASSERT_TRUE(ProcessEventsUntil([] { return OpenDialog() == nullptr; }));
    const auto stored = Fake.FindNote(guid);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(stored->created).date(), QDate(2016, 6, 6));
    EXPECT_EQ(stored->updated, stored->created);
}
