/*
 * Lets the user set a note's created and updated times, either typed in or copied from candidate
 * dates and times found in the note's resources. ShowSetTimestampForm copies the note item and
 * reads the settings and pattern file paths. An account worker then fetches the note and collects
 * candidates, and back on the main thread it creates the dialog, which deletes itself on close.
 * LoadNote fills the pickers and the two lists, the Set buttons copy a selected candidate into a
 * picker, and SaveButtonClick sends both times through another worker. SaveDone then calls OnSaved
 * and closes the dialog, or reports the failure and stays open.
 */
#include "SetTimestampForm.h"

#include "GuiMainForm.h"
#include "evernote/EdamText.h"
#include "evernote/EdamTime.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "foundation/IniFile.h"
#include "foundation/Language.h"
#include "foundation/WindowHelpers.h"

#include <Types_types.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace edam = evernote::edam;

namespace {

// Column 0 of each row keeps the row's TCandidateRow::Index here; SelectedCandidate reads it back.
constexpr int kCandidateRole = Qt::UserRole + 1;

QTreeWidget *MakeList(QWidget *AParent, const char *AName, const QString &AValueCaption)
{
    auto *list = new QTreeWidget(AParent);
    list->setObjectName(QLatin1String(AName));
    // A flat list of three columns: rows have no children to expand.
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows stay in the order BuildCandidateRows gives them, latest first.
    list->setSortingEnabled(false);
    list->setHeaderLabels({QStringLiteral("Place"), AValueCaption, QStringLiteral("Resource")});
    list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    list->header()->setSectionsClickable(false);
    list->header()->setStretchLastSection(true);
    list->setColumnWidth(0, 100);
    list->setColumnWidth(1, 100);
    return list;
}

void FillList(QTreeWidget *AList, const std::vector<TCandidateRow> &ARows)
{
    // Repainting is held off while a list that may hold many rows is cleared and refilled.
    AList->setUpdatesEnabled(false);
    AList->clear();
    for (const TCandidateRow &row : ARows) {
        auto *item = new QTreeWidgetItem(AList, {row.Place, row.Text, row.SubData});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        // The index into FDateTimeList, which the Set buttons use to get the candidate's actual
        // date or time.
        item->setData(0, kCandidateRole, row.Index);
    }
    // The designed 100 pixels, wider where the desktop's font needs it.
    for (int column : {0, 1}) {
        AList->resizeColumnToContents(column);
        AList->setColumnWidth(column, std::max(100, AList->columnWidth(column)));
    }
    AList->setUpdatesEnabled(true);
}

QString DialogText(const char *AKey, const char *ADefault)
{
    return LoadLangString(QStringLiteral("Dialog"), QLatin1String(AKey), QLatin1String(ADefault));
}

// The shared account object of the item, when the main window still lists it.
std::shared_ptr<TTavroEvernote> AccountOf(TGuiMainForm *AMainForm, const TTavroEvernote *ARoot)
{
    // Matched by raw pointer; returns null when the main window no longer lists the account.
    for (const auto &account : AMainForm->EvernoteList())
        if (account.get() == ARoot)
            return account;
    return nullptr;
}

} // namespace

TSetTimestampForm::TSetTimestampForm(TGuiMainForm *AMainForm, std::shared_ptr<TTavroEvernoteItem> AItem,
                                     std::shared_ptr<TTavroEvernote> AAccount, QWidget *AParent)
    : QDialog(AParent), FMainForm(AMainForm), FTavroEvernoteItem(std::move(AItem)), FAccount(std::move(AAccount))
{
    setObjectName(QStringLiteral("SetTimestampForm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    const auto button = [this](const char *AName, const QString &AText) {
        auto *b = new QPushButton(AText, this);
        b->setObjectName(QLatin1String(AName));
        // With autoDefault off, a Set button that has focus does not take over Enter; Enter stays
        // with the default Save button.
        b->setAutoDefault(false);
        return b;
    };
    const auto datePicker = [this](const char *AName) {
        auto *picker = new QDateEdit(this);
        picker->setObjectName(QLatin1String(AName));
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        picker->setMinimumWidth(130);
        return picker;
    };
    const auto timePicker = [this](const char *AName) {
        auto *picker = new QTimeEdit(this);
        picker->setObjectName(QLatin1String(AName));
        // Always 24-hour with seconds, whatever the locale.
        picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        picker->setMinimumWidth(110);
        return picker;
    };

    CreateDatePicker = datePicker("CreateDatePicker");
    CreateTimePicker = timePicker("CreateTimePicker");
    CreateDateTimeLabel = new QLabel(QStringLiteral("&Create date time:"), this);
    CreateDateTimeLabel->setObjectName(QStringLiteral("CreateDateTimeLabel"));
    CreateDateTimeLabel->setBuddy(CreateDatePicker);
    SetCreateDateButton = button("SetCreateDateButton", QStringLiteral("&Set Date"));
    SetCreateTimeButton = button("SetCreateTimeButton", QStringLiteral("S&et Time"));
    UpdateDatePicker = datePicker("UpdateDatePicker");
    UpdateTimePicker = timePicker("UpdateTimePicker");
    UpdateDateTimeLabel = new QLabel(QStringLiteral("&Update date time:"), this);
    UpdateDateTimeLabel->setObjectName(QStringLiteral("UpdateDateTimeLabel"));
    UpdateDateTimeLabel->setBuddy(UpdateDatePicker);
    SetUpdateDateButton = button("SetUpdateDateButton", QStringLiteral("Se&t Date"));
    SetUpdateTimeButton = button("SetUpdateTimeButton", QStringLiteral("Set T&ime"));
    // When checked, the update controls are disabled and Save sends the created time as the
    // updated time too.
    UpdatedNullCheckBox = new QCheckBox(QStringLiteral("C&reated = Updated"), this);
    UpdatedNullCheckBox->setObjectName(QStringLiteral("UpdatedNullCheckBox"));

    auto *top = new QGridLayout;
    top->addWidget(CreateDateTimeLabel, 0, 0, 1, 2);
    top->addWidget(CreateDatePicker, 1, 0);
    top->addWidget(CreateTimePicker, 1, 1);
    top->addWidget(SetCreateDateButton, 2, 0);
    top->addWidget(SetCreateTimeButton, 2, 1);
    // Column 2 is left empty as a gap between the created and updated controls.
    top->setColumnMinimumWidth(2, 24);
    top->addWidget(UpdateDateTimeLabel, 0, 3, 1, 2);
    top->addWidget(UpdateDatePicker, 1, 3);
    top->addWidget(UpdateTimePicker, 1, 4);
    top->addWidget(SetUpdateDateButton, 2, 3);
    top->addWidget(SetUpdateTimeButton, 2, 4);
    top->addWidget(UpdatedNullCheckBox, 1, 5);
    top->setColumnStretch(6, 1);

    auto *group = new QGroupBox(QStringLiteral("Recognition"), this);
    group->setObjectName(QStringLiteral("RecognitionGroupBox"));
    PastDateOnlyCheckBox = new QCheckBox(QStringLiteral("&Past date only"), group);
    PastDateOnlyCheckBox->setObjectName(QStringLiteral("PastDateOnlyCheckBox"));
    RecognitionDateListView = MakeList(group, "RecognitionDateListView", QStringLiteral("Date"));
    RecognitionTimeListView = MakeList(group, "RecognitionTimeListView", QStringLiteral("Time"));
    auto *dateLabel = new QLabel(QStringLiteral("&Date:"), group);
    dateLabel->setObjectName(QStringLiteral("RecognitionDateLabel"));
    dateLabel->setBuddy(RecognitionDateListView);
    auto *timeLabel = new QLabel(QStringLiteral("Ti&me:"), group);
    timeLabel->setObjectName(QStringLiteral("RecognitionTimeLabel"));
    timeLabel->setBuddy(RecognitionTimeListView);
    auto *lists = new QGridLayout(group);
    lists->addWidget(PastDateOnlyCheckBox, 0, 0, 1, 2);
    lists->addWidget(dateLabel, 1, 0);
    lists->addWidget(timeLabel, 1, 1);
    lists->addWidget(RecognitionDateListView, 2, 0);
    lists->addWidget(RecognitionTimeListView, 2, 1);

    SaveButton = new QPushButton(QStringLiteral("Sa&ve"), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    SaveButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(SaveButton);
    bottom->addWidget(CancelButton);

    auto *column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(group, 1);
    column->addLayout(bottom);

    connect(SaveButton, &QPushButton::clicked, this, &TSetTimestampForm::SaveButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // toggled fires for setChecked as well, but not when the value does not change, so LoadNote
    // also calls the slot directly.
    connect(UpdatedNullCheckBox, &QCheckBox::toggled, this, &TSetTimestampForm::UpdatedNullCheckBoxClick);
    // clicked is not emitted by setChecked, so LoadNote fills the lists itself after setting this
    // box.
    connect(PastDateOnlyCheckBox, &QCheckBox::clicked, this, &TSetTimestampForm::UpdateRecognitionList);
    connect(SetCreateDateButton, &QPushButton::clicked, this,
            [this] { SetDateFrom(RecognitionDateListView, CreateDatePicker); });
    connect(SetCreateTimeButton, &QPushButton::clicked, this,
            [this] { SetTimeFrom(RecognitionTimeListView, CreateTimePicker); });
    connect(SetUpdateDateButton, &QPushButton::clicked, this,
            [this] { SetDateFrom(RecognitionDateListView, UpdateDatePicker); });
    connect(SetUpdateTimeButton, &QPushButton::clicked, this,
            [this] { SetTimeFrom(RecognitionTimeListView, UpdateTimePicker); });
    // A double-click picks for the created time only while it stands for both.
    connect(RecognitionDateListView, &QTreeWidget::itemDoubleClicked, this, [this] {
        // When the box is unchecked, a double-click does nothing, since it is unclear which picker
        // should take the value.
        if (UpdatedNullCheckBox->isChecked())
            SetCreateDateButton->click();
    });
    connect(RecognitionTimeListView, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (UpdatedNullCheckBox->isChecked())
            SetCreateTimeButton->click();
    });

    TranslateForm(this, QStringLiteral("SetTimestampForm"));
    // Taken after translation, so that longer translated captions widen the fixed size.
    const QSize hint = sizeHint();
    // The designed client area, widened for the desktop's fonts so the lists' three
    // columns fit.
    setFixedSize(std::max(780, hint.width()), std::max(537, hint.height()));
}

TSetTimestampForm::~TSetTimestampForm() = default;

void TSetTimestampForm::LoadNote(std::shared_ptr<edam::Note> ANote, std::vector<TDateTimeRecData> ACandidates,
                                 bool AAlwaysCreatedEqUpdated, bool APastDateOnly)
{
    FNote = std::move(ANote);
    FDateTimeList = std::move(ACandidates);
    setWindowTitle(EdamToQString(FNote->title));
    // The false flag gives local wall-clock time, the same reading CollectDateTimeCandidates
    // labels "Timestamp".
    const QDateTime created = EdamTimeToDateTime(FNote->created, false);
    const QDateTime updated = EdamTimeToDateTime(FNote->updated, false);
    CreateDatePicker->setDate(created.date());
    CreateTimePicker->setTime(created.time());
    UpdateDatePicker->setDate(updated.date());
    UpdateTimePicker->setTime(updated.time());
    PastDateOnlyCheckBox->setChecked(APastDateOnly);
    // Runs after PastDateOnlyCheckBox is set, because the date list is filtered by that box's
    // state.
    UpdateRecognitionList();
    UpdatedNullCheckBox->setChecked(AAlwaysCreatedEqUpdated);
    UpdatedNullCheckBoxClick();
}

void TSetTimestampForm::UpdateRecognitionList()
{
    // The lists are rebuilt whole from the collected candidates each time, with today as the
    // reference for the past-only filter and for the "* " mark.
    const TCandidateRows rows = BuildCandidateRows(FDateTimeList, PastDateOnlyCheckBox->isChecked(), Today());
    FillList(RecognitionDateListView, rows.Dates);
    FillList(RecognitionTimeListView, rows.Times);
}

void TSetTimestampForm::UpdatedNullCheckBoxClick()
{
    // When the box is checked, the created time stands for both times, so the update controls are
    // disabled.
    const bool separate = !UpdatedNullCheckBox->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{UpdateDateTimeLabel, UpdateDatePicker, UpdateTimePicker,
                                                             SetUpdateDateButton, SetUpdateTimeButton})
        control->setEnabled(separate);
}

const TDateTimeRecData *TSetTimestampForm::SelectedCandidate(QTreeWidget *AList) const
{
    const QList<QTreeWidgetItem *> selected = AList->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const int index = selected.first()->data(0, kCandidateRole).toInt();
    // A stored index outside the collected list gives no candidate, and the Set button then does
    // nothing.
    return index >= 0 && index < static_cast<int>(FDateTimeList.size()) ? &FDateTimeList[index] : nullptr;
}

void TSetTimestampForm::SetDateFrom(QTreeWidget *AList, QDateEdit *APicker)
{
    if (const TDateTimeRecData *candidate = SelectedCandidate(AList))
        APicker->setDate(candidate->Date());
}

void TSetTimestampForm::SetTimeFrom(QTreeWidget *AList, QTimeEdit *APicker)
{
    if (const TDateTimeRecData *candidate = SelectedCandidate(AList))
        APicker->setTime(candidate->Time());
}

void TSetTimestampForm::SaveButtonClick()
{
    // Ignores clicks during a save, and clicks before LoadNote has supplied a note.
    if (FSaving || !FNote)
        return;
    // Milliseconds are dropped, so the saved time is a whole second.
    const qint64 created =
        DateTimeToEdamTime(QDateTime(CreateDatePicker->date(), TimeWithoutMSec(CreateTimePicker->time())), false);
    const qint64 updated =
        UpdatedNullCheckBox->isChecked()
            ? created
            : DateTimeToEdamTime(QDateTime(UpdateDatePicker->date(), TimeWithoutMSec(UpdateTimePicker->time())), false);

    // Only the Save button is disabled; the other controls stay usable while the save runs.
    FSaving = true;
    SaveButton->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QPointer<TSetTimestampForm> self(this);
    // The worker holds what it uses; a dialog closed meanwhile only misses the answer.
    auto work = [self, item = FTavroEvernoteItem, account = FAccount, note = FNote, created, updated,
                 onSaved = OnSaved](std::stop_token) {
        bool ok = false;
        try {
            // The worker writes to the note object that LoadNote was given, shared with the dialog
            // through FNote.
            ok = item->UpdateNoteTimes(*note, created, updated);
            if (ok) {
                bool changed = false;
                // Runs only after a successful update; its changed output is not read here.
                item->RootEvernote()->SyncState(changed);
            }
        } catch (const std::exception &) {
            ok = false;
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, ok, onSaved, item, account] {
                // The cursor is restored even when the dialog has gone, since it was set once for
                // this save.
                QApplication::restoreOverrideCursor();
                // When the dialog is gone, a successful save still runs the captured copy of
                // OnSaved, so the caller learns of it.
                if (self)
                    self->SaveDone(ok);
                else if (ok && onSaved)
                    onSaved();
            },
            Qt::QueuedConnection);
    };
    // If the worker cannot start, the cursor is restored here and SaveDone reports the failure at
    // once.
    if (!FMainForm->AccountWorkers().Start(std::move(work))) {
        QApplication::restoreOverrideCursor();
        SaveDone(false);
    }
}

void TSetTimestampForm::SaveDone(bool AOk)
{
    FSaving = false;
    // Re-enabled on both outcomes; after a failure the user can try again.
    SaveButton->setEnabled(true);
    if (AOk) {
        // OnSaved runs before accept closes the dialog.
        if (OnSaved)
            OnSaved();
        accept();
        return;
    }
    // The dialog stays open with the user's values, so Save can be pressed again.
    MessageDlgCenter(DialogText("NoteUpdateTimeFailed", "Failed to update the note."), TMsgDlgType::mtInformation,
                     mbOK, this);
}

void ShowSetTimestampForm(TGuiMainForm *AMainForm, TTavroEvernoteItem *AItem, std::function<void()> AOnSaved)
{
    // A missing main window or item opens nothing.
    if (!AMainForm || !AItem)
        return;
    // The dialog's own copy: the frame may load another note meanwhile.
    std::shared_ptr<TTavroEvernoteItem> copy;
    if (AItem->Note())
        copy = std::make_shared<TTavroEvernoteItem>(AItem->RootEvernote(), AItem->Note(), AItem->LinkedNotebook());
    else
        copy = std::make_shared<TTavroEvernoteItem>(AItem->RootEvernote(), AItem->NoteMetadata(),
                                                    AItem->LinkedNotebook());
    // May be null; the captured pointer then keeps no account alive.
    auto account = AccountOf(AMainForm, AItem->RootEvernote());

    const TIniFile ini(AMainForm->IniFilePath());
    // AlwaysCreatedEqUpdated defaults to off and PastDateOnly to on when the INI file lacks them.
    const bool alwaysCreatedEqUpdated = ini.ReadBool(QStringLiteral("SetDateTime"), QStringLiteral("AlwaysCreatedEqUpdated"), false);
    const bool pastDateOnly = ini.ReadBool(QStringLiteral("SetDateTime"), QStringLiteral("PastDateOnly"), true);
    // Paths 0 and 1 are the preferred and default date lists, paths 2 and 3 the same for time
    // lists; the worker reads them by these positions.
    const QStringList patternFiles{AMainForm->SetTimeConfigRegDateFilePath(), AMainForm->SetTimeConfigRegDateFilePathDefault(),
                                   AMainForm->SetTimeConfigRegTimeFilePath(), AMainForm->SetTimeConfigRegTimeFilePathDefault()};

    // Restored either in the queued callback or in the branch where the worker does not start.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The callback tests this pointer, so a main window closed during loading gets no dialog.
    const QPointer<TGuiMainForm> mainForm(AMainForm);
    auto work = [mainForm, copy, account, patternFiles, alwaysCreatedEqUpdated, pastDateOnly,
                 onSaved = std::move(AOnSaved)](std::stop_token) {
        std::shared_ptr<edam::Note> note;
        std::vector<TDateTimeRecData> candidates;
        try {
            // A null note and a thrown exception both end as the load-failure message.
            note = copy->GetNote(false, false, true, false);
            if (note) {
                const auto sources = ResourceTimeSources(*note);
                // A note without resources reads no pattern file.
                if (!sources.empty()) {
                    TTavroEvernote *root = copy->RootEvernote();
                    const auto skipped = [root](const QString &AReason) {
                        // Each pattern line that fails to compile goes to the account's log and
                        // does not stop the load.
                        root->AddLog(AReason, QStringLiteral("error regular expression skipped: "));
                    };
                    candidates = CollectDateTimeCandidates(
                        sources, LoadPatternFile(patternFiles[0], patternFiles[1], skipped),
                        LoadPatternFile(patternFiles[2], patternFiles[3], skipped), TimeZoneBiasTime());
                }
            }
        } catch (const std::exception &) {
            note.reset();
        }
        QMetaObject::invokeMethod(
            qApp,
            [mainForm, copy, account, note, candidates = std::move(candidates), alwaysCreatedEqUpdated, pastDateOnly,
             onSaved]() mutable {
                QApplication::restoreOverrideCursor();
                // With the main window gone, no dialog or message is shown; the cursor has already
                // been restored.
                if (!mainForm)
                    return;
                if (!note) {
                    MessageDlgCenter(DialogText("NoteLoadFailed", "Could not load notes."), TMsgDlgType::mtInformation,
                                     mbOK);
                    return;
                }
                auto *form = new TSetTimestampForm(mainForm, copy, account, mainForm);
                // The dialog deletes itself when closed, so nothing here keeps it.
                form->setAttribute(Qt::WA_DeleteOnClose);
                // Application-modal, but shown with show, so ShowSetTimestampForm has already
                // returned and nothing waits on the dialog.
                form->setWindowModality(Qt::ApplicationModal);
                form->OnSaved = std::move(onSaved);
                // OnSaved is set before LoadNote, so it is in place before the user can press
                // Save.
                form->LoadNote(note, std::move(candidates), alwaysCreatedEqUpdated, pastDateOnly);
                CenterFormOnForm(form, mainForm);
                form->show();
            },
            Qt::QueuedConnection);
    };
    // When the worker cannot start, the cursor is restored and the load-failure message is shown
    // directly.
    if (!AMainForm->AccountWorkers().Start(std::move(work))) {
        QApplication::restoreOverrideCursor();
        MessageDlgCenter(DialogText("NoteLoadFailed", "Could not load notes."), TMsgDlgType::mtInformation, mbOK);
    }
}
