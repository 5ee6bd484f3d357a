#pragma once

#include "ConversionProcess.h"
#include "DraftWriter.h"
#include "evernote/JsonRecords.h"
#include "evernote/NewNote.h"
#include "evernote/NoteEnml.h"
#include "WorkerGroup.h"

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTextEdit;
class QTimer;
class QTreeWidget;
class TContentMemo;
namespace evernote::edam {
class Note;
}
class TTavroEvernote;

// What the new-note editor needs of the main window.
struct TNoteEditHost {
    // The main window; once it is gone the editor reads and starts nothing.
    QPointer<QWidget> Window;
    // The loaded accounts, in list order.
    std::function<std::vector<std::shared_ptr<TTavroEvernote>>()> Accounts;
    // The account of the tree's selected node, none when none is selected.
    std::function<std::shared_ptr<TTavroEvernote>()> TreeAccount;
    // The colour of a tag name, none when it has none.
    std::function<std::optional<QColor>(const QString &ATagName)> TagColor;
    // Runs work that uses an account on a worker the window joins before it frees the
    // accounts; false when no worker may start now.
    std::function<bool(TWorkerGroup::TWork)> StartWorker;
    // The converter process that turns the note's text into its body (ConversionProcess.h).
    TConverterCommand Converter;
    // Runs the making of a note from its converted body (attachments read, a preview's page
    // written) on a thread that uses no account; false when it cannot start.
    std::function<bool(TWorkerGroup::TWork)> StartNoteMaking;
    // A text in the main window's status bar for the given seconds (0: until replaced).
    std::function<void(const QString &AText, int ASec)> StatusInfo;
    // The folder of the drafts, and the INI file with the window's bounds.
    std::function<QString()> UnfinishedNoteDir;
    std::function<QString()> IniFilePath;
    // The number of loaded accounts that are enabled.
    std::function<int()> EnabledAccountCount;
    // A line for the program's log (nothing when logging is off).
    std::function<void(const QString &ALine)> WriteLogLine;
};

// The window that writes one new note and posts it with createNote: account, notebook,
// tags, title, created date-time, content as plain text or Markdown, and attached files.
// A top-level window of its own that frees itself when closed. It holds no account: the
// chosen one is looked up by user id in the main window's current list whenever it is
// needed, so a reload of the accounts leaves the texts and rebinds the choice.
class TNoteEditForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TNoteEditForm(TNoteEditHost AHost);
    ~TNoteEditForm() override;

    QString DefaultCaption;
    QString DefaultNotebookName;
    // 64 bits: a larger number than a user id can be is still one no account has.
    qint64 DefaultUserId = 0;

    void SetDefaultTags(const QString &AText);
    void SetDefaultFiles(const QStringList &AFiles);
    void SetTitle(const QString &ATitle);
    // Text with a line longer than the editor takes is refused, and the status line says so.
    void SetContent(const QString &AContent);

    void FillAccounts();
    void FillNotebooks();
    void FillTags();
    std::shared_ptr<TTavroEvernote> SelectedAccount() const;
    QString SelectedNotebookGuid() const;
    // Adds an existing file once (paths compared after resolving links and "..").
    void AddFile(const QString &APath);
    int IndexOfFile(const QString &APath) const;
    QStringList GetFileList() const;
    void UpdateTagText();
    void ToggleTagList();
    void ColorTags();
    // Starts the post: the text is converted on a thread of its own, then sent on an account
    // worker, while the window can still be closed; false when it did not start, and the
    // status line says what is missing.
    bool PostNote(bool ACloseAfter);
    bool IsModified() const { return FModified; }
    void ResetModified() { FModified = false; }
    bool IsPosting() const { return bool(FPost); }
    // "The note has been changed. Do you want to save the note?" over the window: mrYes,
    // mrNo or mrCancel.
    int AskToSave();
    // The user gave the note up: its draft goes, and closing asks nothing.
    void Discard();
    void LoadFormSettings();
    void SaveFormSettings();
    // Writes the draft at once, after the writes queued before; its file name, empty when it
    // could not be written.
    QString SaveDraft();
    // Queues writing the draft on a worker.
    void QueueDraft();
    QString DraftFileName() const { return FUnfinishedFilename; }
    // The window's status line; outside text stays plain text there.
    void ShowStatus(const QString &AText);
    QString StatusText() const;
    // Converts on a thread of its own; the preview opens when the page is written. While a
    // conversion runs, a new request waits for it and replaces any request waiting before.
    void MarkdownPreview();

signals:
    // A post ended: an empty message on success.
    void PostFinished(const QString &AMessage);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateControls();
    void CreateMenus();
    void AccountComboBoxChange();
    void MarkdownComboBoxChange();
    void TitleEditChange();
    void ContentMemoExit();
    void Changed();
    void AddFilesFromClipboard();
    void AddFileFromDialog();
    void DeleteSelectedFile();
    struct TPostRun;
    void SendNote(const std::shared_ptr<TPostRun> &ARun, const std::shared_ptr<TTavroEvernote> &AAccount,
                  std::shared_ptr<evernote::edam::Note> ANote);
    void BuildNote(const std::shared_ptr<TPostRun> &ARun, const std::shared_ptr<TTavroEvernote> &AAccount,
                   TNewNoteInput AInput, const QString &ABody);
    void ConversionRefused(const QString &AWhy);
    void ShowPreviewPage(int ASerial, const QString &ABody, const QString &ATemplateFile, const QString &ADir,
                         const QString &ADataDir);
    void PostDone(const std::shared_ptr<TPostRun> &ARun, const QString &AMessage);
    void SetPosting(bool APosting);
    QString RawContentText() const;
    TEditTextNoteData EditData(const QString &ARawContent) const;
    // Names the draft file when it has none yet; none when there is no main window.
    std::optional<TDraftWriter::TJob> DraftJob(const QString &ARawContent);
    void QueueDraft(const QString &ARawContent);
    void DraftWritten(const QString &AWhy);
    void DeleteDraft();
    // Left during a post: a box names the draft file the text is kept in.
    void TellDraftKept();
    void ReadDefaultNotebook(const std::shared_ptr<TTavroEvernote> &AAccount);
    // The status line names what the opener asked for and the chosen account lacks, and
    // what stands in its place.
    void ShowDefaultsNotFound();

    const TNoteEditHost FHost;
    QString FUnfinishedFilename;
    QStringList DefaultTagList;
    bool FModified = false;
    // Why the last draft could not be written; the status line says so until one is.
    QString FDraftProblem;
    // What the status line says about text the content box refused, until the content changes.
    QString FRefusal;
    // The post under way, none when none is.
    std::shared_ptr<TPostRun> FPost;
    std::shared_ptr<TDraftWriter> FDrafts;
    bool FClosing = false;
    bool FSettingContent = false;
    // The user chose a notebook: the default-notebook answer no longer changes it.
    bool FNotebookChosen = false;
    bool FNotebookNameMatched = false;
    bool FUserIdFound = false;
    // What the status line says of the opener's defaults that were not found.
    QString FNotFound;
    QTimer *FDraftTimer = nullptr;
    // The preview's conversion, while it runs.
    QPointer<TConversionProcess> FPreviewConversion;
    // Counts the preview requests: only the latest one's page is shown.
    int FPreviewSerial = 0;
    QMenu *FFilePopup = nullptr;

    QComboBox *AccountComboBox = nullptr;
    QComboBox *NotebookComboBox = nullptr;
    QTextEdit *TagRichEdit = nullptr;
    QListWidget *TagCheckListBox = nullptr;
    QPushButton *PostButton = nullptr;
    QLineEdit *TitleEdit = nullptr;
    QDateTimeEdit *CreateDateTimePicker = nullptr;
    QComboBox *MarkdownComboBox = nullptr;
    QPushButton *MarkdownPreviewButton = nullptr;
    TContentMemo *ContentMemo = nullptr;
    QTreeWidget *FileListView = nullptr;
    QAction *mnSaveTemp = nullptr;
    QAction *mnSaveClose = nullptr;
    QAction *mnMarkdownPreview = nullptr;
    QAction *mnClose = nullptr;
    QAction *mnEditTagList = nullptr;
    QAction *mnAddFile = nullptr;
    QAction *mnAddFileFromClipboard = nullptr;
    QAction *popFileAdd = nullptr;
    QAction *popAddFileFromClipboard = nullptr;
    QAction *popFileDel = nullptr;
};

// Before the program ends: asks every editor with unsaved text whether to post it. True when
// the program may end now. False when an answer was Cancel (nothing changed) or when posts
// were started or are under way: AThenExit runs once all of them have gone; after a failed
// or refused one it does not run, and that editor says why. A later call replaces a wait.
bool AskEditorsBeforeExit(const std::function<void()> &AThenExit);

// Opens a new editor with the given defaults; none when no account is signed in.
TNoteEditForm *ShowNoteEditForm(const TNoteEditHost &AHost, const QString &ANotebookName, const QString &ATags,
                                qint64 AUserId, const QStringList &AFiles, const QString &ATitle,
                                const QString &AContent);
