#pragma once

#include "AccountIntake.h"
#include "MainMenu.h"
#include "NotebookTree.h"
#include "SearchController.h"
#include "ShortcutController.h"
#include "WorkerGroup.h"
#include "evernote/JsonRecords.h"
#include "notes/NoteEditForm.h"
#include "notes/NoteFrame.h"
#include "notes/SetTimestampForm.h"

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class INoteView;
class TNoteForm;
class TNotePageControl;
class TNoteTabSheet;
class TNoteTabs;
class TMainMenu;
class TTavroCustomScheme;
class TTavroEvernoteItem;
class TTavroEvernote;
class TTavroLogging;
class TSearchController;
class TShortcutController;
class TShortcutToolBar;
class IFindResultNote;

// What the main window is made with; tests set their own folders and switches.
struct TMainFormOptions {
    QStringList Arguments;          // the command line after the program path
    QString ProgramDir;             // "beside the program"; default content lies here
    bool TrayAvailable = true;      // without a tray, closing minimises instead of hiding
    std::chrono::milliseconds WorkerStopBound{5000};
    TConverterCommand Converter;    // no program: the converter beside the program, else installed

    // A start switch among the arguments, ASCII letters compared without regard to case.
    bool HasSwitch(const QString &AWord) const;
};

// The main window: account tree, search row, result lists, note tabs, status bar.
// The tree, the search and result lists and the note tabs are filled by their own
// units; this class holds their places, the settings and folders, and start-up and
// shut-down.
class TGuiMainForm : public QMainWindow, public IMainMenuHost, public ISearchHost, public IShortcutHost {
    Q_OBJECT

public:
    using TEvernoteAccounts = std::vector<std::shared_ptr<TTavroEvernote>>;

    // Data roles of the tree's account root nodes, set by the tree's builder.
    static constexpr int AccountUserIdRole = TNotebookTreeView::AccountUserIdRole;

    explicit TGuiMainForm(TMainFormOptions AOptions, QWidget *parent = nullptr);
    ~TGuiMainForm() override;

    // ---- settings and view state ----
    TSorvanelConfig &Config() { return SorvanelConfig; }
    const TSorvanelConfig &Config() const override { return SorvanelConfig; }
    TSorvanelPreference &Preference() override { return SorvanelPreference; }
    const TSorvanelPreference &Preference() const { return SorvanelPreference; }
    // The entries of "accounts.json", as last read or written.
    TEvernoteAccountList &AccountList() { return EvernoteAccountList; }
    TFavoriteRecordList &FavoriteList() override { return FFavoriteList; }
    TTagColorList &TagColors() { return TagColorListArray; }
    // The captions of the tree's nodes that are no service object, from the language file.
    TNotebookTreeCaptions TreeCaptions() const;
    QString AllNotesCaption() const override { return defaultAllNote; }
    QString SearchBoxHint() const override { return defaultSearchTextInput; }
    TResultDateFormats ResultDateFormats(bool ASeconds) const override;

    const TEvernoteAccounts &EvernoteList() const override { return TavroEvernoteList; }
    bool ConfigOpenWebLink() const { return SorvanelConfig.openEvernoteWebLink; }
    bool ConfigScrollPosSave() const { return SorvanelConfig.scrollPosSave; }
    TTavroLogging *Logging() const { return FLogging.get(); }
    TTavroCustomScheme *CustomScheme() const { return FCustomScheme.get(); }
    // A line for the program's log (nothing when logging is off).
    void WriteLogLine(const QString &ALine);
    TMainMenu *MainMenu() const { return FMainMenu; }
    // "Beside the program": where the default content and the program's files lie.
    QString ProgramDir() const override { return FOptions.ProgramDir; }

    void SetDefaultConfig();
    void LoadConfig();
    bool SaveConfig();
    void SetDefaultPreference();
    void LoadPreference();
    bool SavePreference() override;

    // ---- folders and paths ----
    QString PreferenceDirectory(bool ACreate = true) const override;
    QString DataCacheDirectory(bool ACreate, bool AAtStartUp = false) override;
    // [System] CacheDir as read at start-up; DataCacheDirectory prefers it.
    void SetUserDataCacheDirectory(const QString &APath) { FUserDataCacheDirectory = APath; }
    QString ConfigJsonFilePath() const;
    QString PreferenceJsonFilePath() const;
    QString AccountJsonFilePath() const;
    QString ShortcutJsonFilePath() const override;
    QString IniFilePath() const;
    QString SetTimeConfigRegDateFilePath() const;
    QString SetTimeConfigRegTimeFilePath() const;
    QString SetTimeConfigRegDateFilePathDefault() const;
    QString SetTimeConfigRegTimeFilePathDefault() const;
    QString ContentThemeDir();
    QString ThemeScriptPath();
    QString NoneHtmlPath();
    QString UnfinishedNoteDir();
    void UpdateContentFile();

    // ---- tag colours ----
    // The colour of a tag name (the first entry equal to it without regard to the case
    // of A to Z); false when it has none or its entry holds a system colour.
    bool GetTagColor(const QString &ATagName, QColor &AColor) const override;
    std::optional<QColor> TagColorOf(const QString &ATagName) const;
    // Reads "tagcolor.json" into TagColorListArray; missing or unreadable: no colours.
    void LoadTagColors();
    // Writes "tagcolor.json" and "tagcolor.js"; a file that cannot be written is named
    // in a warning, and the list stays in use.
    bool SaveTagColors();
    QString TagColorJsonFilePath() const;
    QString TagColorJsFilePath();
    // "&Tag color...": the colour dialog over the accounts' tag names; after Save the
    // files are written and the tree, the visible result list and the note views' tag
    // lines take the new colours. Refused while the tree is being built.
    void TagColorCommand();

    // ---- styles ----
    int ContentThemeNames(QStringList &AList, QChar AQuote) override;
    QString ReadContentStyle() const override;
    bool WriteContentStyle(const QString &AName);
    void SaveAppStyle();
    void AppThemeMenuClick(QObject *ASender) override;
    void ContentThemeMenuClick(QObject *ASender) override;

    // ---- status bar ----
    void StatusInfo(const QString &S, int Sec, int APanel) override;
    void SetStatusText(const QString &S, int APanel) override;
    void AccountStatusInfo(const QString &S, int Sec) { StatusInfo(S, Sec, 0); }
    QString StatusText(int APanel) const;
    // The length of one status "second"; tests shorten it.
    void SetStatusSecondLength(std::chrono::milliseconds ALength) { FStatusSecond = ALength; }
    // Safe from any thread.
    void RateLimitException(TTavroEvernote *AAccount, const QString &AMessage, qint32 ASec);
    static QString RateLimitText(bool AEnabled, const QString &AUsername, qint32 ASec);

    // ---- accounts ----
    // The entries of the list that make accounts: not disabled, expiry not passed.
    static QList<TEvernoteAccount> ActiveAccountEntries(const TEvernoteAccountList &AList, const QDateTime &ANow);
    bool LoadAccounts() override;
    void ApplyConfig();
    // "&Option...": the settings dialog; on OK the settings are saved and applied.
    void OptionCommand();
    int EnabledEvernoteAccountCount() const;
    // Account workers run here, so that reloads and shut-down can stop them.
    TWorkerGroup &AccountWorkers() override { return FAccountWorkers; }

    // ---- account dialog ----
    // "&Accounts...": saves the tree's expanded nodes, runs the account dialog and, when
    // it wrote the accounts, reloads them and rebuilds the tree (after a running build).
    void AccountsCommand();
    // A sign-in result handed over by a later start: to the open account dialog, else
    // the dialog is opened with it.
    void AccountSignInResult(const QStringList &ALines);

    // ---- window ----
    void RestoreFormPosition();
    void SaveFormPosition();
    void FormSizeRestore();
    // "E&xit App": the handler set below, else the window closes.
    void ExitApp() override;
    // The tray controller ends the program through it.
    void SetOnExitApp(std::function<void()> AHandler) { OnExitApp = std::move(AHandler); }
    // Closing now ends the program instead of hiding the window.
    void PrepareExit() { FExiting = true; }
    // The launcher's activation token of a later start, used by the next raise.
    void SetActivationToken(const QString &AToken) { FActivationToken = AToken; }

    // ---- commands handed over by a later start ----
    void SorvanelExecuteMacro(const QStringList &AMsg);
    // "&New note..." and the tray's "Create &Note...": a new-note editor without defaults,
    // or "no signed-in account" in the status bar.
    void NewNoteCommand();
    bool OpenNoteLink(const QString &AText);

    // ---- places filled by the tree, search and note-tab units ----
    TNotebookTreeView *NotebookTreeView() const override { return FNotebookTreeView; }
    QLineEdit *SearchWordsBox() const override { return FSearchWordsBox; }
    TNotePageControl *NotePageControl() const override { return FNotePageControl; }
    QTimer *FindWaitTimer() const override { return FFindWaitTimer; }
    // The root node of the account with the user id, else the tree's first node.
    QTreeWidgetItem *FindAccountNode(qint64 AUserId) const;
    // Selects the node; the search runs also when it was selected already.
    void SelectNodeAndSearch(QTreeWidgetItem *ANode);
    void CloseAllFrame();

    // ---- note tabs and note windows ----
    TNoteTabs *NoteTabs() const override { return FNoteTabs; }
    TNoteTabSheet *AddTabsheet(INoteView *ANoteFrame = nullptr) override;
    TNoteForm *AddFrameForm(INoteView *ANoteFrame = nullptr);
    void UpdateTabWidth();
    void CloseTabSheet(TNoteTabSheet *ATabSheet) override;
    INoteView *NoteFrameByTab(TNoteTabSheet *ATabSheet) const;
    INoteView *ActiveNoteFrame() const override;
    INoteView *FindNoteFrame(const QString &AGuid) const;
    void NoteFrameBrowserReload();
    INoteView *OpenNoteByNoteItem(TTavroEvernoteItem *ANoteItem, bool ANewTab, bool AWindow);
    INoteView *OpenNoteByGuid(qint32 Userid, const QString &Shard, const QString &NoteGuid,
                              const QString &SharedGuid, bool ANewTab, bool AWindow) override;
    // What the note windows and dialogs are made with.
    TNoteFrameHost NoteFrameHost();
    TNoteEditHost NoteEditHost();
    TSetTimestampHost SetTimestampHost();

    // ---- search box and result lists ----
    TSearchController &Search() const override { return *FSearch; }
    void ExecuteSearch() override;
    // Opens a note of the result lists: in the active tab, a new tab or its own window.
    void OpenNoteByNoteItem(IFindResultNote *ANote, bool ANewTab, bool AOwnWindow) override;
    // Selects the note with the item's GUID in the visible result list; its position, or -1.
    int FindResultListNoteSelect(const TTavroEvernoteItem *ANoteItem);

    // ---- toolbar shortcuts ----
    TShortcutController &Shortcuts() const { return *FShortcuts; }
    TShortcutToolBar *ShortcutToolBar() const { return ToolBar1; }

signals:
    // The tree's selection asks for a search of its node (the search unit answers).
    void TreeNodeSearchRequested();
    // A note link asks for its note in a new tab (the note-tab unit answers).
    void OpenNoteRequested(qint32 AUserId, const QString &AShard, const QString &ANoteGuid,
                           const QString &ASharedNotebookGuid, bool ANewTab, bool AOwnWindow);
    // A note of the result lists is to be shown (the note-tab unit answers).
    void OpenNoteItemRequested(IFindResultNote *ANote, bool ANewTab, bool AOwnWindow);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CreateLayout();
    TNotebookTreeHost TreeHost();
    void CreateMenus();
    void CreateStatusBar();
    // One of the three status panels; none for another number.
    QLabel *StatusPanel(int APanel) const;
    void LoadLanguageTexts();
    void InitialLoad();
    void StopAccountWorkers();
    void RunAccountSetup(const QStringList &APending);
    void ReloadAccountsAfterBuild();
    // A new empty note view frame wired to the note tabs.
    INoteView *CreateNoteFrame();
    void FreeAccounts();
    // Runs AStep now, or after the running tree build (which signs the accounts in).
    void AfterTreeBuild(std::function<void()> AStep);
    void ApplyActivationToken();
    void BindNoteTabs();
    // Draws the tag names of the tree, the result lists and the note views anew.
    void RepaintTagColors();
    // The note of a link, made on a worker; ADone runs on the main thread with it.
    void CreateNoteItemFromGuid(qint32 AUserId, const QString &AShard, const QString &ANoteGuid,
                                const QString &ASharedGuid,
                                std::function<void(std::shared_ptr<TTavroEvernoteItem>)> ADone);

    TSorvanelConfig SorvanelConfig;
    TSorvanelPreference SorvanelPreference;
    TFavoriteRecordList FFavoriteList;
    QString defaultAllNote;
    QString defaultNotebookNodeName;
    QString defaultLinkedNotebookNodeName;
    QString defaultTagNodeName;
    QString defaultTrashName;
    QString defaultSearchTextInput;
    TEvernoteAccountList EvernoteAccountList;
    QString LogAppInfo;
    QString FUserDataCacheDirectory;
    TTagColorList TagColorListArray;
    // Date patterns of the result lists, without and with seconds.
    TResultDateFormats FDateFormats;
    TResultDateFormats FDateSecFormats;
    // Runs on "E&xit App".
    std::function<void()> OnExitApp;

    TMainFormOptions FOptions;
    TEvernoteAccounts TavroEvernoteList;
    std::unique_ptr<TTavroLogging> FLogging;
    std::unique_ptr<TTavroCustomScheme> FCustomScheme;
    // A sign-in started from the account dialog; results are taken only while it waits.
    std::shared_ptr<accountintake::TPendingSignIn> FPendingSignIn = std::make_shared<accountintake::TPendingSignIn>();
    bool FSignInRefusalShown = false;
    TWorkerGroup FAccountWorkers;
    // Reads files that a hand-over names.
    TWorkerGroup FFileWorkers;
    std::chrono::milliseconds FStatusSecond{1000};
    bool FExiting = false;
    bool FRestoring = false;
    QString FActivationToken;

    TShortcutToolBar *ToolBar1 = nullptr;
    QSplitter *LeftSplitter = nullptr;
    QSplitter *RightSplitter = nullptr;
    QWidget *TreePanel = nullptr;
    QWidget *MainPanel = nullptr;
    QWidget *NoteListPanel = nullptr;
    QWidget *FinderPanel = nullptr;
    TNotebookTreeView *FNotebookTreeView = nullptr;
    QLineEdit *FSearchWordsBox = nullptr;
    QToolButton *ClearButton = nullptr;
    QTreeView *FindListView = nullptr;
    QListView *FindControlList = nullptr;
    TNotePageControl *FNotePageControl = nullptr;
    TNoteTabs *FNoteTabs = nullptr;
    QTimer *FFindWaitTimer = nullptr;
    QLabel *FStatusPanels[3] = {};
    std::unique_ptr<TSearchController> FSearch;
    std::unique_ptr<TShortcutController> FShortcuts;

    TMainMenu *FMainMenu = nullptr;
};
