#pragma once

#include "NoteView.h"
#include "SetTimestampForm.h"
#include "WorkerGroup.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTextEdit;
class QToolButton;
class QWebEngineView;
class QWebEnginePage;
class TTavroEvernote;
class TTavroEvernoteItem;
struct TNoteNavDecision;
namespace evernote::edam {
class Note;
}

// What a note view frame needs of the main window.
struct TNoteFrameHost {
    // The main window: the note's dialogs belong to it.
    QPointer<QWidget> Window;
    // A status-bar text; ASec above 0 clears it after that time.
    std::function<void(const QString &AText, int ASec, int APanel)> StatusInfo;
    // The data cache folder (not created here).
    std::function<QString()> DataCacheDirectory;
    // The page shown when a note cannot be.
    std::function<QString()> NoneHtmlPath;
    // The settings, read when used.
    std::function<bool()> ScrollPosSave;
    std::function<bool()> OpenWebLink;
    // The loaded accounts, in list order.
    std::function<std::vector<std::shared_ptr<TTavroEvernote>>()> Accounts;
    // The colour of a tag name, none when it has none.
    std::function<std::optional<QColor>(const QString &ATagName)> TagColor;
    // Runs work that uses an account on a worker the window joins before it frees the
    // accounts; false when no worker may start now.
    std::function<bool(TWorkerGroup::TWork)> StartWorker;
    // A note link followed in the page: its note in a new tab.
    std::function<void(qint32 AUserId, const QString &AShard, const QString &ANoteGuid,
                       const QString &ASharedNotebookGuid)>
        OpenNoteLink;
    // A note of the account left the trash: a list of the trash no longer holds it.
    std::function<void(TTavroEvernote *AAccount, const QString &ANoteGuid)> NoteRestored;
    TSetTimestampHost SetTimestamp;
};

// Shows one note: a header with title, account, notebook and coloured tags above the
// note's page in a browser. The frame keeps its own copy of the note; the page is
// built on a worker and shown only when the frame still holds that copy. Every
// navigation the page asks for goes through the note navigation policy.
//
// A frame sits in a tab of the main window's note page control or in a note window;
// the containers make, move and close frames and listen to the requests below.
class TNoteFrame : public QFrame, public INoteView {
    Q_OBJECT

public:
    // Builds the page of a note copy on a worker thread and returns the page file's
    // path, empty on failure. -1 as update sequence number fetches the content anew.
    using TPageBuilder = std::function<QString(TTavroEvernoteItem &AItem, qint32 AUpdateSequenceNum)>;

    explicit TNoteFrame(TNoteFrameHost AHost, QWidget *AParent = nullptr);
    ~TNoteFrame() override;

    // Shows a note. The frame makes its own copy: the caller may free its object as
    // soon as the call returns.
    void LoadEvernoteItem(TTavroEvernoteItem *AEvernoteItem, bool AForceUpdate) override;
    void ReloadNote() override;
    void ReloadBrowser() override;
    // Lets go of the note copy, saving the scroll position first when that is set.
    void FreeEvernoteItem() override;

    // The last position the page reported since it loaded; false when it reported
    // none or in another form.
    bool GetWebViewScrollPos(qint32 &X, qint32 &Y) override;
    void SetWebViewScrollPos(qint32 X, qint32 Y) override;
    void LoadScrollPos();
    void SaveScrollPos();
    void ColorTags();

    QWidget *Widget() override { return this; }
    QString Title() const override { return FTitle; }
    // Also the widget's window title, which gives the tab or window its caption.
    void SetTitle(const QString &AValue) override;
    TTavroEvernoteItem *EvernoteItem() const override { return FEvernoteItem.get(); }
    // GUID of the note last loaded.
    QString Guid() const override { return FGuid; }
    qint32 NoteUpdateSequenceNum() const override;
    QString NoteContentCacheDir() const override;
    QAction *MenuAction(const QString &AName) const override;
    void SetEvernoteResourceDirVisible(bool AVisible) override;
    // The browser view is ready since the frame was made or last moved. Read from the
    // containers' waiter threads, hence atomic.
    bool WebViewCreated() const { return FWebViewCreated.load(); }
    void SetWebViewCreated(bool AValue) { FWebViewCreated.store(AValue); }
    // The page worker (or a note change) is using the frame's copy.
    bool NoteBusy() const override { return FNoteBusy; }

    bool ParentIsTabSheet() const { return PageControl() != nullptr; }
    bool ParentIsForm() const;
    QWidget *TabSheet() const;
    QTabWidget *PageControl() const;
    QWidget *NoteForm() const;

    QWebEngineView *Browser() const { return EdgeBrowser; }
    QMenu *Menu() const { return EtcButtonPopupMenu; }
    // Replaces how pages are built (tests, and hosts without a service).
    void SetPageBuilder(TPageBuilder ABuilder) { FPageBuilder = std::move(ABuilder); }
    // Chooses the file a resource is saved to; the default asks with a save dialog.
    std::function<QString(const QString &AProposedPath)> ChooseSaveFile;

signals:
    // "Window - Tab" was pressed: the container moves the frame.
    void ChangeTabToWindowRequested();
    void ChangeWindowToTabRequested();
    // "Close" in a tab with at least one other tab beside it.
    void CloseTabRequested(QWidget *ATabSheet);
    // A navigation the user's click asked for was handled by the program (or refused).
    void LinkHandled(const QUrl &AUrl);
    // A note was loaded while the frame sits in a note window.
    void PositionLoadRequested();
    // The page finished loading (ok) or failed or was cancelled (not ok).
    void PageLoaded(bool AOk);

protected:
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateHeader();
    void CreateBrowser();
    void CreateMenu();
    // Enables the menu items for the note held; const so that MenuAction can refresh them
    // before the main menu or a note window runs an item.
    void UpdateMenu() const;
    void FillHeader();
    void StartPageWorker(const std::shared_ptr<TTavroEvernoteItem> &ACopy, bool AForceUpdate);
    void PageWorkerDone(const std::shared_ptr<TTavroEvernoteItem> &ACopy, const QString &APath);
    void ShowNoneHtml();
    void NavigateTo(const QString &APath);
    // Hides the page of the note shown before until the page AUntil has loaded; none
    // uncovers it.
    void CoverPage(const QUrl &AUntil);
    void UncoverPage();
    // The policy's answer for one navigation; true lets the browser load it. What the
    // program does for a link waits for the page's report of the user's click on it.
    bool NavigationStarting(const QUrl &AUrl, bool ALinkClicked);
    void LinkClickReported(const QUrl &AUrl);
    void MatchLinkClicks();
    void PerformNavigation(const TNoteNavDecision &ADecision);
    void OpenResourceLink(const TNoteNavDecision &ADecision);
    // An attachment or address the user asked for is not opened or saved: the user
    // learns why.
    void NotOpened(const QString &AWhy);
    // Asks before an attachment that can start a program goes to the desktop's opener;
    // true for any other attachment, and when the user agrees.
    static bool ConfirmLaunchable(const QString &ANamedCopy, const QString &ADeclaredMime, QWidget *AAsking);
    // Tells the user that no browser could open a clicked web link.
    void WebLinkNotOpened(const TNoteNavDecision &ADecision);
    void OpenWebLink();
    // Opens the note's source address when it is one the desktop may open.
    void OpenSourceUrl();
    void UpdateNotebookTag();
    void ChangeTrash(bool AActive);
    void TrashChangeDone(const std::shared_ptr<TTavroEvernoteItem> &ACopy, bool AActive, bool AOk,
                         const std::shared_ptr<const evernote::edam::Note> &AChanged);
    void DocumentTitleChanged(const QString &ATitle);
    void NavigationCompleted(bool AOk);
    void ScrollMessage(const QString &AText);
    QString AccountOption(const QString &AName) const;
    void CloseButtonClick();

    const TNoteFrameHost FHost;
    std::shared_ptr<TTavroEvernoteItem> FEvernoteItem;
    QString FTitle;
    QString FGuid;
    std::atomic<bool> FWebViewCreated{false};
    bool FNoteBusy = false;
    std::optional<QPoint> FScrollPos;
    TPageBuilder FPageBuilder;
    QString FSaveDir;
    // Link navigations the page asked for and trusted clicks on links it reported, each
    // waiting a short while for its partner.
    struct TPendingLink {
        QUrl Url;
        std::shared_ptr<TNoteNavDecision> Decision; // none for a reported click
        QElapsedTimer Age;
    };
    std::vector<TPendingLink> FPendingNavigations;
    std::vector<TPendingLink> FReportedClicks;

    QWebEngineView *EdgeBrowser = nullptr;
    QWebEnginePage *FPage = nullptr;
    // Lies over the browser while another note's page is built: the header already shows
    // the new note, and a frame never shows two notes at once.
    QWidget *FPageCover = nullptr;
    // The page whose load takes the cover away; empty while the page is still being built.
    QUrl FCoverUntil;
    QMenu *EtcButtonPopupMenu = nullptr;

    // Menu items; the main menu and the note window run them by triggering them.
    QAction *popOpenAppLink = nullptr;
    QAction *popCopyAppLink = nullptr;
    QAction *popOpenWebLink = nullptr;
    QAction *popCopyWebLink = nullptr;
    QAction *popSourceUrlOpen = nullptr;
    QAction *popSourceUrlCopy = nullptr;
    QMenu *popDirectory = nullptr;
    QAction *popContentDir = nullptr;
    QAction *popResourceDir = nullptr;
    QAction *popEvernoteResourceDir = nullptr;
    QAction *popSetTimeForm = nullptr;
    QAction *popUpdateNotebookTag = nullptr;
    QAction *popAttributeForm = nullptr;
    QAction *popMoveTrash = nullptr;
    QAction *popRestoreTrash = nullptr;

    // Header controls.
    QLineEdit *TitleEdit = nullptr;
    QLineEdit *AccountEdit = nullptr;
    QLineEdit *NotebookEdit = nullptr;
    QTextEdit *TagRichEdit = nullptr;
    QToolButton *SpeedButtonMenu = nullptr;
    QToolButton *SpeedButtonFormTab = nullptr;
    QToolButton *SpeedButtonReload = nullptr;
    QToolButton *SpeedButtonClose = nullptr;
};
