#pragma once

#include "WorkerGroup.h"
#include "evernote/JsonRecords.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QKeySequence>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QLineEdit;
class QMenu;
class QMenuBar;
class QWidget;
class INoteView;
class TNotebookTreeView;
class TNotePageControl;
class TNoteTabSheet;
class TNoteTabs;
class TSearchController;
class TTavroEvernote;

// What the main menu needs of the main window; the window implements it.
class IMainMenuHost {
public:
    virtual TSorvanelPreference &Preference() = 0;
    virtual bool SavePreference() = 0;
    virtual const std::vector<std::shared_ptr<TTavroEvernote>> &EvernoteList() const = 0;
    virtual bool LoadAccounts() = 0;
    virtual TWorkerGroup &AccountWorkers() = 0;
    virtual TNotebookTreeView *NotebookTreeView() const = 0;
    virtual QLineEdit *SearchWordsBox() const = 0;
    virtual TSearchController &Search() const = 0;
    virtual void ExecuteSearch() = 0;
    virtual INoteView *ActiveNoteFrame() const = 0;
    virtual TNotePageControl *NotePageControl() const = 0;
    virtual TNoteTabs *NoteTabs() const = 0;
    virtual TNoteTabSheet *AddTabsheet(INoteView *ANoteFrame = nullptr) = 0;
    virtual void CloseTabSheet(TNoteTabSheet *ATabSheet) = 0;
    virtual QString PreferenceDirectory(bool ACreate = true) const = 0;
    virtual QString ProgramDir() const = 0;
    virtual QString DataCacheDirectory(bool ACreate, bool AAtStartUp = false) = 0;
    virtual int ContentThemeNames(QStringList &AList, QChar AQuote) = 0;
    virtual QString ReadContentStyle() const = 0;
    virtual void AppThemeMenuClick(QObject *ASender) = 0;
    virtual void ContentThemeMenuClick(QObject *ASender) = 0;
    // "E&xit App": ends the program.
    virtual void ExitApp() = 0;

protected:
    ~IMainMenuHost() = default;
};

// The rules of the main menu that need no window.
namespace mainmenu {

// What the Edit items ask of the active note view's note.
enum class TNoteRule {
    Note,        // the view holds a note
    SourceUrl,   // ... whose source URL is not empty
    NotTrash,    // ... that is not in the trash
    OwnNotTrash, // ... that is neither in the trash nor in a linked notebook
};

struct TNoteState {
    bool Holds = false;
    bool HasSourceUrl = false;
    bool Deleted = false;
    bool Linked = false;
};

bool NoteRuleAllows(TNoteRule ARule, const TNoteState &AState);
// The view's note as the rules see it; a note the view's worker is using counts as none.
TNoteState NoteStateOf(const INoteView *AView);

// The sort order an item of the Sort menu picks: 1 created, 5 title, 2 for any other.
quint8 SortOrderOfItem(const QString &AItemName);
// The tab that the next (previous) command activates; -1 with fewer than two tabs.
int CycledTabIndex(int ACurrent, int ACount, bool AForward);
// The application styles in menu order: sorted without regard to case, "Windows" first.
QStringList AppThemeMenuNames(QStringList ANames);
// The result list as the clipboard gets it: each line ended by LF; empty without lines.
QString ResultListText(const QStringList &ALines);
// The About box's text: the program and its version, the Qt version, the licence.
QString AboutText(const QString &AVersionText, const QString &AQtVersion);
// Whether a /proc/<pid>/status text names a tracer (a debugger).
bool StatusNamesTracer(const QString &AStatusText);
bool DebuggerAttached();

} // namespace mainmenu

// The main window's menu bar: File, Edit, View, Tab, Tools and Debug, and the commands
// the menu decides itself. Commands on a note run the item of the same name in the
// active note view's own menu.
//
// Items with an enabling rule are set by their rule when their menu opens and checked
// again when they run: a shortcut key runs no menu opening first. While no menu is
// open they stay enabled, so that their keys reach them.
class TMainMenu : public QObject {
    Q_OBJECT

public:
    // AWindow is the window the menu bar belongs to.
    TMainMenu(IMainMenuHost &AForm, QWidget *AWindow, QMenuBar *ABar);
    ~TMainMenu() override;

    // Connects a command that another unit brings (a dialog) to the item named AItemName
    // and enables the item; it replaces the item's earlier command.
    void BindCommand(const QString &AItemName, std::function<void()> ACommand);
    // The keys of the Tab menu's Next and Prev items, which the window gives them.
    void SetTabCycleKeys(const QKeySequence &ANext, const QKeySequence &APrev);
    // The debug menu and "Save list option" show only under a debugger.
    void SetDebugItemsVisible(bool AVisible);
    // True while a cache command's work runs.
    bool CacheCommandBusy() const { return FCacheBusy; }

    // ---- menu openings ----
    void mnEditClick();
    void mnViewClick();
    void mnFindResultClick();
    void mnSortClick();

    // ---- commands ----
    void ForwardToNoteView(const QString &AFrameItemName, QAction *AItem);
    void mnFindListClick(QObject *ASender);
    void mnSortCreatedClick(QObject *ASender);
    void mnSortAscClick(QObject *ASender);
    void mnSummaryPreviewImageClick();
    void mnSummaryPreviewTextClick();
    void mnShowCountClick();
    void mnCopyFindResultClick();
    void mnReloadClearCacheClick();
    void mnReloadClick();
    void mnCacheOptimizationClick();
    void mnTabNewClick();
    void mnTabNextClick();
    void mnTabPrevClick();
    void mnTabToWindowClick();
    void mnTabCloseClick();
    void mnTabNoteReloadClick();
    void mnDirectoryProfileClick();
    void mnDirectoryExeFileClick();
    void mnDirectoryWebViewClick();
    void mnAboutClick();
    void mnDebug1Click();

    // The folder each Directory item opens.
    QString ProfileFolder() const;
    QString ProgramFolder() const;
    QString WebViewFolder() const;

private:
    // Opens the folder with the desktop's file manager, or says that none could.
    void OpenFolder(const QString &AFolder);

    // Menus and items, named as in the language file.
    QMenu *mnFile = nullptr;
    QAction *mnNew = nullptr;
    QAction *mnNoteInfo = nullptr;
    QAction *mnClose = nullptr;
    QAction *mnExitApp = nullptr;

    QMenu *mnEdit = nullptr;
    QMenu *mnOpenInternalLink = nullptr;
    QAction *mnOpenAppLink = nullptr;
    QAction *mnOpenWebLink = nullptr;
    QMenu *mnCopyInternalLink = nullptr;
    QAction *mnCopyAppLink = nullptr;
    QAction *mnCopyWebLink = nullptr;
    QMenu *mnSourceUrl = nullptr;
    QAction *mnSourceUrlOpen = nullptr;
    QAction *mnSourceUrlCopy = nullptr;
    QAction *mnSearchNew = nullptr;
    QAction *mnSearch = nullptr;
    QAction *mnSetDateTime = nullptr;
    QAction *mnUpdateNotebookTag = nullptr;

    QMenu *mnView = nullptr;
    QMenu *mnFindResult = nullptr;
    QAction *mnFindListReport = nullptr;
    QAction *mnFindListSummary = nullptr;
    QMenu *mnSort = nullptr;
    QAction *mnSortCreated = nullptr;
    QAction *mnSortUpdated = nullptr;
    QAction *mnSortTitle = nullptr;
    QAction *mnSortAsc = nullptr;
    QAction *mnSortDesc = nullptr;
    QMenu *mnSummaryPreview = nullptr;
    QAction *mnSummaryPreviewImage = nullptr;
    QAction *mnSummaryPreviewText = nullptr;
    QAction *mnSaveListOption = nullptr;
    QAction *mnShowCount = nullptr;
    QAction *mnTagColor = nullptr;
    QMenu *mnAppTheme = nullptr;
    QMenu *mnContentTheme = nullptr;
    QAction *mnCopyFindResult = nullptr;
    QAction *mnReloadClearCache = nullptr;
    QAction *mnReload = nullptr;

    QMenu *mnTab = nullptr;
    QAction *mnTabNew = nullptr;
    QAction *mnTabNext = nullptr;
    QAction *mnTabPrev = nullptr;
    QAction *mnTabToWindow = nullptr;
    QAction *mnTabClose = nullptr;
    QAction *mnTabNoteReload = nullptr;

    QMenu *mnTools = nullptr;
    QAction *mnSetup = nullptr;
    QAction *mnAccountSetup = nullptr;
    QMenu *mnDirectory = nullptr;
    QAction *mnDirectoryProfile = nullptr;
    QAction *mnDirectoryExeFile = nullptr;
    QAction *mnDirectoryWebView = nullptr;
    QAction *mnCacheOptimization = nullptr;
    QAction *mnAbout = nullptr;

    QMenu *mnDebug = nullptr;
    QAction *mnDebug1 = nullptr;
    QAction *mnDebug2 = nullptr;
    QAction *mnDebug3 = nullptr;

    void CreateFileMenu(QMenuBar *ABar);
    void CreateEditMenu(QMenuBar *ABar);
    void CreateViewMenu(QMenuBar *ABar);
    void CreateTabMenu(QMenuBar *ABar);
    void CreateToolsMenu(QMenuBar *ABar);
    void CreateDebugMenu(QMenuBar *ABar);
    QMenu *AddMenu(QWidget *AParent, const char *AName, const QString &ACaption);
    QAction *AddItem(QMenu *AMenu, const char *AName, const QString &ACaption, const QKeySequence &AKey = {});
    // An item that forwards to the active note view's item AFrameItemName under ARule.
    QAction *AddForward(QMenu *AMenu, const char *AName, const QString &ACaption, const QKeySequence &AKey,
                        const char *AFrameItemName, std::optional<mainmenu::TNoteRule> ARule);
    // ARule decides the item's enabling when its menu opens and whether it runs.
    void SetRule(QObject *AItem, std::function<bool()> ARule);
    bool RuleAllows(QObject *AItem) const;
    void ApplyRules(QMenu *AMenu);
    void ReleaseRules(QMenu *AMenu);
    void BuildAppThemeMenu();
    void BuildContentThemeMenu();
    // Runs AWork for every loaded account on one account worker, then ADone on the main
    // thread; the cache commands are disabled and the wait cursor shows meanwhile.
    void RunCacheCommand(std::function<void(TTavroEvernote &)> AWork, bool AReverse, bool ASearchAfter);
    void CacheCommandDone(bool ASearchAfter);
    void SetCacheCommandsEnabled(bool AEnabled);

    IMainMenuHost &FForm;
    QWidget *const FWindow;
    QMenuBar *const FBar;
    QHash<QObject *, std::function<bool()>> FRules;
    QActionGroup *FListGroup = nullptr;
    QActionGroup *FSortGroup = nullptr;
    QActionGroup *FDirectionGroup = nullptr;
    QActionGroup *FAppThemeGroup = nullptr;
    QPointer<QActionGroup> FContentThemeGroup;
    bool FCacheBusy = false;
};
