#pragma once

#include "SetTimeCandidates.h"
#include "WorkerGroup.h"

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;
class QTreeWidget;
class TTavroEvernote;
class TTavroEvernoteItem;

namespace evernote::edam {
class Note;
}

// What the timestamp dialog needs of the main window.
struct TSetTimestampHost {
    // The window the dialog belongs to and is centred on; nothing opens once it is gone.
    QPointer<QWidget> Window;
    // The loaded accounts, in list order.
    std::function<std::vector<std::shared_ptr<TTavroEvernote>>()> Accounts;
    // Runs work that uses an account on a worker the window joins before it frees the
    // accounts; false when no worker may start now.
    std::function<bool(TWorkerGroup::TWork)> StartWorker;
    // The INI file with the dialog's options.
    std::function<QString()> IniFilePath;
    // The pattern lists: date (the user's, the default), then time (the same).
    std::function<QStringList()> PatternFiles;
};

// The timestamp dialog: a note's created and updated times in date and time pickers,
// and the candidates found in its resources to pick from. It works on its own copy of
// the note; the note is fetched and saved on account workers.
class TSetTimestampForm : public QDialog {
    Q_OBJECT

public:
    TSetTimestampForm(TSetTimestampHost AHost, std::shared_ptr<TTavroEvernoteItem> AItem,
                      std::shared_ptr<TTavroEvernote> AAccount, QWidget *AParent = nullptr);
    ~TSetTimestampForm() override;

    // Fills the dialog from the fetched note and its candidates.
    void LoadNote(std::shared_ptr<evernote::edam::Note> ANote, std::vector<TDateTimeRecData> ACandidates,
                  bool AAlwaysCreatedEqUpdated, bool APastDateOnly);
    void UpdateRecognitionList();

    // Runs after the service took the new times (the dialog is closing then).
    std::function<void()> OnSaved;
    // Today's date, for the "past date only" test and the "* " mark; tests set it.
    std::function<QDate()> Today = [] { return QDate::currentDate(); };

    const std::vector<TDateTimeRecData> &DateTimeList() const { return FDateTimeList; }
    bool Saving() const { return FSaving; }

private:
    void SaveButtonClick();
    void SaveDone(bool AOk);
    void UpdatedNullCheckBoxClick();
    // The candidate of the list's selected row, or none.
    const TDateTimeRecData *SelectedCandidate(QTreeWidget *AList) const;
    void SetDateFrom(QTreeWidget *AList, QDateEdit *APicker);
    void SetTimeFrom(QTreeWidget *AList, QTimeEdit *APicker);

    const TSetTimestampHost FHost;
    std::shared_ptr<TTavroEvernoteItem> FTavroEvernoteItem;
    // Kept alive while the dialog may still use it.
    std::shared_ptr<TTavroEvernote> FAccount;
    std::shared_ptr<evernote::edam::Note> FNote;
    std::vector<TDateTimeRecData> FDateTimeList;
    bool FSaving = false;

    QLabel *CreateDateTimeLabel = nullptr;
    QDateEdit *CreateDatePicker = nullptr;
    QTimeEdit *CreateTimePicker = nullptr;
    QPushButton *SetCreateDateButton = nullptr;
    QPushButton *SetCreateTimeButton = nullptr;
    QLabel *UpdateDateTimeLabel = nullptr;
    QDateEdit *UpdateDatePicker = nullptr;
    QTimeEdit *UpdateTimePicker = nullptr;
    QPushButton *SetUpdateDateButton = nullptr;
    QPushButton *SetUpdateTimeButton = nullptr;
    QCheckBox *UpdatedNullCheckBox = nullptr;
    QCheckBox *PastDateOnlyCheckBox = nullptr;
    QTreeWidget *RecognitionDateListView = nullptr;
    QTreeWidget *RecognitionTimeListView = nullptr;
    QPushButton *SaveButton = nullptr;
    QPushButton *CancelButton = nullptr;
};

// Opens the dialog for a copy of the note: the note is fetched on a worker, then the
// dialog shows (modal to the application) or "Could not load notes." does. The caller
// learns nothing of the outcome; AOnSaved runs when the service took new times.
void ShowSetTimestampForm(const TSetTimestampHost &AHost, TTavroEvernoteItem *AItem,
                          std::function<void()> AOnSaved = {});
