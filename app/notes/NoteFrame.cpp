/*
 * Shows one note in an embedded web view, under a header with the title, account, notebook and
 * coloured tags, and offers a popup menu of note commands. LoadEvernoteItem takes a private copy
 * of the item and marks it busy. A worker started through FHost.StartWorker builds the note's HTML
 * page, and PageWorkerDone navigates to it only if that copy is still the current one. A script
 * injected into the application world reports scroll positions and trusted link clicks over a web
 * channel. Navigations the policy does not simply allow are held until a matching click report
 * arrives, and are then carried out outside the view. A cover widget hides the previous note's
 * page until the new page's load ends, and moving a note to or from the trash also runs on a
 * worker and reloads the note.
 */
#include "NoteFrame.h"

#include "AppIcons.h"
#include "app/HandOff.h"
#include "notes/LaunchableFile.h"
#include "notes/NoteAttributeForm.h"
#include "notes/NoteNavigation.h"
#include "notes/NotebookTagChoice.h"
#include "notes/NotebookTagUpdateForm.h"
#include "notes/NoteWebView.h"
#include "notes/NoteResourceFile.h"
#include "notes/SetTimestampForm.h"
#include "notes/TagLineColors.h"
#include "notes/WebLinkCommand.h"

#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "evernote/EvernoteResourceItem.h"
#include "evernote/JsonFile.h"
#include "evernote/NoteLink.h"
#include "foundation/CommonLib.h"
#include "widgets/Language.h"
#include "widgets/WindowHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>

namespace {

// The status panel index given to FHost.StatusInfo for every load and attachment message of this
// frame.
constexpr int kStatusPanel = 2;

// The browser may write a page's file address otherwise than it was asked for (its escapes):
// local pages are told apart by their decoded paths.
bool SameLocalPage(const QUrl &AUrl, const QUrl &APage)
{
    // Two file URLs that differ only in escaping decode to the same path and count as one page.
    // Any other URLs must be equal as QUrl values.
    if (AUrl.isLocalFile() && APage.isLocalFile())
        return PathFromFileUrl(AUrl) == PathFromFileUrl(APage);
    return AUrl == APage;
}

// The bridge script runs in its own script world: the note's page cannot reach the
// channel or forge its messages. It reports the scroll position whenever it changes,
// and every link the user really clicked (trusted events only), so that a navigation
// a script starts is never taken for the user's.
QString BridgeScriptSource()
{
    // If the channel library cannot be read, the script finds no QWebChannel and returns early, so
    // no bridge is set up.
    QFile api(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (api.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(api.readAll());
    // The click handlers listen in the capture phase. They resolve each href against
    // document.baseURI into the absolute form the engine navigates to, which MatchLinkClicks
    // compares against. Clicks made before the channel is up are queued and sent once it connects.
    // Scroll reports are throttled to one per 100 ms, and one is sent at once on connecting.
    source += QStringLiteral(R"JS(
(function () {
  if (typeof QWebChannel === 'undefined' || !window.qt || !qt.webChannelTransport) return;
  var bridge = null;
  var clicks = [];
  function sendClick(href) { if (bridge) bridge.linkClicked(href); else clicks.push(href); }
  function clicked(e) {
    if (!e.isTrusted || !e.target || !e.target.closest) return;
    var a = e.target.closest('a[href], area[href]');
    if (!a) return;
    var href = typeof a.href === 'string' ? a.href : a.getAttribute('href');
    try { sendClick(new URL(href, document.baseURI).href); } catch (err) { }
  }
  window.addEventListener('click', clicked, true);
  window.addEventListener('auxclick', clicked, true);
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.sorvanelBridge;
    clicks.splice(0).forEach(function (href) { bridge.linkClicked(href); });
    window.chrome = window.chrome || {};
    window.chrome.webview = { postMessage: function (m) { bridge.postMessage(String(m)); } };
    var pending = 0;
    function report() {
      pending = 0;
      window.chrome.webview.postMessage("X=" + window.scrollX + ";Y=" + window.scrollY);
    }
    window.addEventListener('scroll', function () { if (!pending) pending = setTimeout(report, 100); },
                            { passive: true });
    report();
  });
})();
)JS");
    return source;
}

QString QuotedTitle(const QString &ATitle)
{
    // Used to wrap note titles in double quotes inside status messages.
    return QLatin1Char('"') + ATitle + QLatin1Char('"');
}

} // namespace

// Receives the messages of the bridge script.
class TScrollBridge : public QObject {
    Q_OBJECT
public:
    // Both callbacks are called without a check, so each must be set.
    TScrollBridge(std::function<void(const QString &)> AOnMessage, std::function<void(const QUrl &)> AOnClick,
                  QObject *AParent)
        : QObject(AParent), FOnMessage(std::move(AOnMessage)), FOnClick(std::move(AOnClick))
    {
    }
    // Any text goes to ScrollMessage, which clears the stored position when the text is not in the
    // "X=..;Y=.." form.
    Q_INVOKABLE void postMessage(const QString &AText) { FOnMessage(AText); }
    // The href arrives already made absolute by the script, so it can equal the URL the engine
    // reports for the navigation.
    Q_INVOKABLE void linkClicked(const QString &AHref) { FOnClick(QUrl(AHref)); }

private:
    std::function<void(const QString &)> FOnMessage;
    std::function<void(const QUrl &)> FOnClick;
};


TNoteFrame::TNoteFrame(TNoteFrameHost AHost, QWidget *AParent) : QFrame(AParent), FHost(std::move(AHost))
{
    setObjectName(QStringLiteral("NoteFrame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The order matters: CreateMenu's UpdateMenu needs the header and browser fields, and
    // TranslateForm must run after every named widget exists.
    CreateHeader();
    CreateBrowser();
    CreateMenu();
    TranslateForm(this, QStringLiteral("NoteFrame"));

    // The default page builder. The worker copies it at start, so replacing it later affects only
    // later loads.
    FPageBuilder = [](TTavroEvernoteItem &AItem, qint32 AUpdateSequenceNum) {
        return AItem.GetNoteHtmlFile(AUpdateSequenceNum);
    };
    // The save dialog is a replaceable member, so saving an attachment can run without a real file
    // dialog.
    ChooseSaveFile = [this](const QString &AProposed) {
        return QFileDialog::getSaveFileName(this, QString(), AProposed, QStringLiteral("All Files(*)"));
    };
    // The browser is ready once it exists; a navigation asked for earlier waits for it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Queued, so this runs after construction. The placeholder page is shown only if no
            // note was loaded in the meantime.
            SetWebViewCreated(true);
            if (!FEvernoteItem)
                ShowNoneHtml();
        },
        Qt::QueuedConnection);
}

TNoteFrame::~TNoteFrame()
{
    // Freeing the note may still save its scroll position, while the page and the host are alive.
    FreeEvernoteItem();
}

void TNoteFrame::CreateHeader()
{
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("TopPanel"));
    top->setFixedHeight(65);
    auto *grid = new QVBoxLayout(top);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(2);

    auto *row1 = new QHBoxLayout;
    TitleEdit = new QLineEdit(top);
    TitleEdit->setObjectName(QStringLiteral("TitleEdit"));
    QFont bold = TitleEdit->font();
    bold.setBold(true);
    TitleEdit->setFont(bold);
    TitleEdit->setToolTip(QStringLiteral("Title"));
    row1->addWidget(TitleEdit, 1);

    const auto makeButton = [top](const char *AName, const QString &AHint, const QString &AIcon) {
        auto *button = new QToolButton(top);
        button->setObjectName(QLatin1String(AName));
        button->setToolTip(AHint);
        button->setIcon(appicons::ActionIcon(AIcon));
        button->setAutoRaise(true);
        return button;
    };
    SpeedButtonMenu = makeButton("SpeedButtonMenu", QStringLiteral("Menu"), QStringLiteral("open-menu"));
    SpeedButtonFormTab = makeButton("SpeedButtonFormTab", QStringLiteral("Window - Tab"), QStringLiteral("window-new"));
    SpeedButtonReload = makeButton("SpeedButtonReload", QStringLiteral("Reload"), QStringLiteral("view-refresh"));
    SpeedButtonClose = makeButton("SpeedButtonClose", QStringLiteral("Close"), QStringLiteral("window-close"));
    for (QToolButton *button : {SpeedButtonMenu, SpeedButtonFormTab, SpeedButtonReload, SpeedButtonClose})
        row1->addWidget(button);

    auto *row2 = new QHBoxLayout;
    AccountEdit = new QLineEdit(top);
    AccountEdit->setObjectName(QStringLiteral("AccountEdit"));
    AccountEdit->setToolTip(QStringLiteral("Account"));
    NotebookEdit = new QLineEdit(top);
    NotebookEdit->setObjectName(QStringLiteral("NotebookEdit"));
    NotebookEdit->setToolTip(QStringLiteral("Notebook"));
    TagRichEdit = new QTextEdit(top);
    TagRichEdit->setObjectName(QStringLiteral("TagRichEdit"));
    TagRichEdit->setToolTip(QStringLiteral("Tags"));
    TagRichEdit->setLineWrapMode(QTextEdit::NoWrap);
    TagRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TagRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tag box is kept one line high, like the line edits beside it; wrapping and scroll bars
    // are off.
    TagRichEdit->setFixedHeight(AccountEdit->sizeHint().height());
    // Plain text only, so the tag colours come only from ColorTags.
    TagRichEdit->setAcceptRichText(false);
    row2->addWidget(AccountEdit);
    row2->addWidget(NotebookEdit);
    row2->addWidget(TagRichEdit, 1);
    for (QLineEdit *edit : {TitleEdit, AccountEdit, NotebookEdit})
        edit->setReadOnly(true);
    TagRichEdit->setReadOnly(true);

    grid->addLayout(row1);
    grid->addLayout(row2);
    layout()->addWidget(top);

    connect(SpeedButtonMenu, &QToolButton::clicked, this, [this] {
        // Refreshes the items before the menu pops up below the button.
        UpdateMenu();
        EtcButtonPopupMenu->popup(SpeedButtonMenu->mapToGlobal(QPoint(0, SpeedButtonMenu->height())));
    });
    connect(SpeedButtonReload, &QToolButton::clicked, this, &TNoteFrame::ReloadNote);
    connect(SpeedButtonFormTab, &QToolButton::clicked, this, [this] {
        // The same button sends opposite requests depending on the container. Inside neither a tab
        // nor a note window it does nothing.
        if (ParentIsTabSheet())
            emit ChangeTabToWindowRequested();
        else if (ParentIsForm())
            emit ChangeWindowToTabRequested();
    });
    connect(SpeedButtonClose, &QToolButton::clicked, this, &TNoteFrame::CloseButtonClick);
}

void TNoteFrame::CreateBrowser()
{
    // Only a link click in the page's own frame can be the user's. The engine counts a
    // script's navigation as a link click too: the frame waits for the page's report of
    // a trusted click before it acts on one.
    EdgeBrowser = MakeNoteWebView(this, TPageStorage::Kept, FHost.DataCacheDirectory(),
                                  [this](const QUrl &AUrl, bool ALinkClicked) {
                                      // The return value decides whether the engine goes on with
                                      // the navigation.
                                      return NavigationStarting(AUrl, ALinkClicked);
                                  });
    FPage = EdgeBrowser->page();

    // The channel is a child of the page and the bridge a child of the channel, so both are freed
    // with the page.
    auto *channel = new QWebChannel(FPage);
    channel->registerObject(QStringLiteral("sorvanelBridge"),
                            new TScrollBridge([this](const QString &AText) { ScrollMessage(AText); },
                                              [this](const QUrl &AUrl) { LinkClickReported(AUrl); }, channel));
    // Registering the channel in the application world keeps it out of the page's own scripts.
    FPage->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("sorvanel-bridge"));
    bridge.setSourceCode(BridgeScriptSource());
    bridge.setInjectionPoint(QWebEngineScript::DocumentReady);
    bridge.setWorldId(QWebEngineScript::ApplicationWorld);
    // The script runs only in the top frame, so reports come only from the page's own frame.
    bridge.setRunsOnSubFrames(false);
    FPage->scripts().insert(bridge);

    EdgeBrowser->setPage(FPage);
    layout()->addWidget(EdgeBrowser);

    // A child of the view in the Base colour that can hide its content. The event filter keeps it
    // the size of the view.
    FPageCover = new QWidget(EdgeBrowser);
    FPageCover->setObjectName(QStringLiteral("PageCover"));
    FPageCover->setAutoFillBackground(true);
    FPageCover->setBackgroundRole(QPalette::Base);
    FPageCover->hide();
    EdgeBrowser->installEventFilter(this);

    // A new load drops the last scroll report, so an old page's position is never saved for the
    // new one.
    connect(FPage, &QWebEnginePage::loadStarted, this, [this] { FScrollPos.reset(); });
    connect(FPage, &QWebEnginePage::loadFinished, this, &TNoteFrame::NavigationCompleted);
    // An earlier page's load, stopped for the new one, reports its end after the new one was
    // asked for: only the end of the new one's own load takes the cover away, loaded or not.
    connect(FPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &AInfo) {
        // The cover goes only when a load that is not just starting belongs to the URL in
        // FCoverUntil. An empty FCoverUntil keeps it up until NavigateTo names a page.
        if (AInfo.status() != QWebEngineLoadingInfo::LoadStartedStatus && !FPageCover->isHidden()
            && !FCoverUntil.isEmpty() && SameLocalPage(AInfo.url(), FCoverUntil))
            UncoverPage();
    });
    connect(FPage, &QWebEnginePage::titleChanged, this, &TNoteFrame::DocumentTitleChanged);
}

void TNoteFrame::CreateMenu()
{
    EtcButtonPopupMenu = new QMenu(this);
    EtcButtonPopupMenu->setObjectName(QStringLiteral("EtcButtonPopupMenu"));
    QMenu *m = EtcButtonPopupMenu;
    const auto add = [this](QMenu *AMenu, const char *AName, const QString &AText, const QKeySequence &AKey,
                            void (TNoteFrame::*ASlot)()) {
        QAction *action = AMenu->addAction(AText);
        action->setObjectName(QLatin1String(AName));
        action->setShortcut(AKey);
        // The keys belong to the main menu and the note window; the item only shows them.
        action->setShortcutContext(Qt::WidgetShortcut);
        // Without a slot, the caller connects its own handler to the returned action.
        if (ASlot)
            connect(action, &QAction::triggered, this, ASlot);
        return action;
    };
    // Wraps a handler so that it runs only while a note is loaded and not busy. The state is
    // checked again at trigger time, since it may have changed after the menu was last refreshed.
    const auto withNote = [this](auto AWork) {
        return [this, AWork] {
            if (FEvernoteItem && !FNoteBusy)
                AWork(*FEvernoteItem);
        };
    };
    // An empty value leaves the clipboard as it was.
    const auto copyText = [](const QString &AText) {
        if (!AText.isEmpty())
            QGuiApplication::clipboard()->setText(AText);
    };

    popOpenAppLink = add(m, "popOpenAppLink", QStringLiteral("&Open app link..."), QKeySequence("Ctrl+Alt+E"), nullptr);
    connect(popOpenAppLink, &QAction::triggered, this,
            withNote([](TTavroEvernoteItem &AItem) { ShellOpenFile(AItem.AppLink(), QString(), true); }));
    popCopyAppLink = add(m, "popCopyAppLink", QStringLiteral("Copy &app link"), QKeySequence("Ctrl+Alt+L"), nullptr);
    connect(popCopyAppLink, &QAction::triggered, this,
            withNote([copyText](TTavroEvernoteItem &AItem) { copyText(AItem.AppLink()); }));
    m->addSeparator();
    popOpenWebLink = add(m, "popOpenWebLink", QStringLiteral("Open web &link..."), QKeySequence("Ctrl+Alt+W"),
                         &TNoteFrame::OpenWebLink);
    popCopyWebLink = add(m, "popCopyWebLink", QStringLiteral("Copy &web link"), QKeySequence(), nullptr);
    connect(popCopyWebLink, &QAction::triggered, this,
            withNote([copyText](TTavroEvernoteItem &AItem) { copyText(AItem.WebLink()); }));
    m->addSeparator();
    popSourceUrlOpen =
        add(m, "popSourceUrlOpen", QStringLiteral("Open &source url..."), QKeySequence(), &TNoteFrame::OpenSourceUrl);
    popSourceUrlCopy = add(m, "popSourceUrlCopy", QStringLiteral("Copy source &url"), QKeySequence(), nullptr);
    connect(popSourceUrlCopy, &QAction::triggered, this,
            withNote([copyText](TTavroEvernoteItem &AItem) { copyText(AItem.SourceURL()); }));
    m->addSeparator();
    popDirectory = m->addMenu(QStringLiteral("&Directory"));
    popDirectory->setObjectName(QStringLiteral("popDirectory"));
    // Opens only paths that exist as folders; a missing cache folder does nothing.
    const auto openFolder = [](const QString &APath) {
        if (!APath.isEmpty() && QFileInfo(APath).isDir())
            ShellOpenFile(APath);
    };
    popContentDir = add(popDirectory, "popContentDir", QStringLiteral("&Content..."), QKeySequence(), nullptr);
    connect(popContentDir, &QAction::triggered, this,
            withNote([openFolder](TTavroEvernoteItem &AItem) { openFolder(AItem.ContentCacheDir()); }));
    popResourceDir = add(popDirectory, "popResourceDir", QStringLiteral("&Resource..."), QKeySequence(), nullptr);
    connect(popResourceDir, &QAction::triggered, this,
            withNote([openFolder](TTavroEvernoteItem &AItem) { openFolder(AItem.ResourceCacheDir()); }));
    popEvernoteResourceDir =
        add(popDirectory, "popEvernoteResourceDir", QStringLiteral("&Evernote resource dir..."), QKeySequence(), nullptr);
    connect(popEvernoteResourceDir, &QAction::triggered, this,
            withNote([openFolder](TTavroEvernoteItem &AItem) { openFolder(AItem.EvernoteResourceCacheDir()); }));
    m->addSeparator();
    popSetTimeForm = add(m, "popSetTimeForm", QStringLiteral("Set date &time..."), QKeySequence("Ctrl+Shift+T"), nullptr);
    connect(popSetTimeForm, &QAction::triggered, this, [this] {
        if (!FEvernoteItem || FNoteBusy || FEvernoteItem->IsDeleted())
            return;
        // The saved times show once the note is loaded again.
        ShowSetTimestampForm(FHost.SetTimestamp, FEvernoteItem.get(), [self = QPointer<TNoteFrame>(this), guid = FGuid] {
            if (self && self->FEvernoteItem && self->FGuid == guid)
                self->ReloadNote();
        });
    });
    popUpdateNotebookTag = add(m, "popUpdateNotebookTag", QStringLiteral("&Notebook && Tags..."),
                               QKeySequence("Ctrl+Shift+M"), &TNoteFrame::UpdateNotebookTag);
    popAttributeForm = add(m, "popAttributeForm", QStringLiteral("Att&ributes..."), QKeySequence("Ctrl+Shift+I"), nullptr);
    connect(popAttributeForm, &QAction::triggered, this,
            withNote([this](TTavroEvernoteItem &AItem) { ShowNoteAttributeForm(AItem, FHost.Window); }));
    m->addSeparator();
    popMoveTrash = add(m, "popMoveTrash", QStringLiteral("Move to trash..."), QKeySequence(), nullptr);
    connect(popMoveTrash, &QAction::triggered, this, [this] { ChangeTrash(false); });
    popRestoreTrash = add(m, "popRestoreTrash", QStringLiteral("R&estore from Trash..."), QKeySequence(), nullptr);
    connect(popRestoreTrash, &QAction::triggered, this, [this] { ChangeTrash(true); });

    connect(EtcButtonPopupMenu, &QMenu::aboutToShow, this, &TNoteFrame::UpdateMenu);
    UpdateMenu();
}

void TNoteFrame::UpdateMenu() const
{
    // While the page worker (or a note change) uses the copy, nothing else reads it.
    const bool ready = FEvernoteItem && !FNoteBusy;
    const QString source = ready ? FEvernoteItem->SourceURL() : QString();
    // Notes in linked notebooks cannot be moved to or from the trash, or given another notebook or
    // tags.
    const bool own = ready && !FEvernoteItem->LinkedNotebook();
    const bool deleted = ready && FEvernoteItem->IsDeleted();
    for (QAction *action : {popOpenAppLink, popCopyAppLink, popOpenWebLink, popCopyWebLink, popContentDir,
                            popResourceDir, popEvernoteResourceDir, popAttributeForm})
        action->setEnabled(ready);
    popDirectory->setEnabled(ready);
    popSetTimeForm->setEnabled(ready && !deleted);
    popSourceUrlOpen->setEnabled(ready && !source.isEmpty());
    popSourceUrlCopy->setEnabled(ready && !source.isEmpty());
    popUpdateNotebookTag->setEnabled(own && !deleted);
    // For the account's own notes exactly one of the two trash items shows, chosen by the deleted
    // state. Otherwise neither shows.
    popMoveTrash->setVisible(own && !deleted);
    popMoveTrash->setEnabled(own && !deleted);
    popRestoreTrash->setVisible(own && deleted);
    popRestoreTrash->setEnabled(own && deleted);
}

void TNoteFrame::LoadEvernoteItem(TTavroEvernoteItem *AEvernoteItem, bool AForceUpdate)
{
    // A null item changes nothing, not even the cursor.
    if (!AEvernoteItem)
        return;
    setCursor(Qt::WaitCursor);
    FHost.StatusInfo(QStringLiteral("Load ") + QuotedTitle(AEvernoteItem->Title()), 0, kStatusPanel);
    // Any load in progress is stopped, but only once the view counts as created.
    if (WebViewCreated())
        EdgeBrowser->stop();
    // ReloadNote passes FEvernoteItem.get() itself. Freeing the note then would destroy the item
    // about to be copied, so only a different item frees the current one, saving its scroll
    // position.
    if (FEvernoteItem && FEvernoteItem.get() != AEvernoteItem)
        FreeEvernoteItem();
    // A reload keeps its page until the new one is there; another note's page goes at once.
    if (!FGuid.isEmpty() && FGuid != AEvernoteItem->Guid())
        CoverPage(QUrl());

    std::shared_ptr<TTavroEvernoteItem> copy;
    // The frame's copy is built from the full note when the item has one, and from its metadata
    // otherwise. The caller's item stays the caller's.
    if (AEvernoteItem->Note())
        copy = std::make_shared<TTavroEvernoteItem>(AEvernoteItem->RootEvernote(), AEvernoteItem->Note(),
                                                    AEvernoteItem->LinkedNotebook());
    else
        copy = std::make_shared<TTavroEvernoteItem>(AEvernoteItem->RootEvernote(), AEvernoteItem->NoteMetadata(),
                                                    AEvernoteItem->LinkedNotebook());
    // On a reload the old copy goes now; a worker still using it keeps its own reference.
    FEvernoteItem = copy;

    if (ParentIsForm())
        emit PositionLoadRequested();
    FGuid = copy->Guid();
    SetTitle(copy->Title());
    const bool enabled = !copy->IsDeleted();
    for (QWidget *edit : std::initializer_list<QWidget *>{TitleEdit, AccountEdit, NotebookEdit, TagRichEdit})
        edit->setEnabled(enabled);
    FillHeader();

    // The busy cursor lasts until the worker ends. On success, NavigationCompleted unsets it.
    setCursor(Qt::BusyCursor);
    StartPageWorker(copy, AForceUpdate);
    // The note window's keys run the items only while they are enabled.
    UpdateMenu();
}

void TNoteFrame::FillHeader()
{
    // This needs FEvernoteItem to be set; both callers call it after assigning the copy.
    AccountEdit->setText(FEvernoteItem->RootEvernote()->Username());
    NotebookEdit->setText(FEvernoteItem->NotebookName());
    TagRichEdit->setPlainText(FEvernoteItem->TagString());
    ColorTags();
}

void TNoteFrame::StartPageWorker(const std::shared_ptr<TTavroEvernoteItem> &ACopy, bool AForceUpdate)
{
    FNoteBusy = true;
    // The items follow the note at all times: the main menu and the note window run
    // them without opening this menu.
    UpdateMenu();
    // A forced update passes -1 to the page builder instead of the note's update sequence number.
    const qint32 usn = AForceUpdate ? -1 : ACopy->UpdateSequenceNum();
    // The work captures the copy and the builder by value and touches no member of the frame.
    auto work = [copy = ACopy, builder = FPageBuilder, usn](std::stop_token) {
        QString path;
        try {
            path = builder(*copy, usn);
        } catch (const std::exception &) {
            // Any std::exception ends as an empty path, which PageWorkerDone treats as a failed
            // load.
            path.clear();
        }
        return path;
    };
    // Bound to the frame: a frame closed meanwhile never sees the result. The copy
    // travels along, so it is freed on the main thread.
    StartHandOff(
        FHost.StartWorker, this, std::move(work),
        [this, copy = ACopy](const QString &APath) { PageWorkerDone(copy, APath); },
        [this, copy = ACopy] { PageWorkerDone(copy, QString()); });
}

void TNoteFrame::PageWorkerDone(const std::shared_ptr<TTavroEvernoteItem> &ACopy, const QString &APath)
{
    // A stale result is dropped: after another load or a free, the copy is no longer current, and
    // the busy flag belongs to the newer load.
    if (FEvernoteItem != ACopy)
        return;
    FNoteBusy = false;
    UpdateMenu();
    FillHeader();
    // Only an existing file is navigated to.
    if (!APath.isEmpty() && QFileInfo(APath).isFile()) {
        NavigateTo(APath);
        FHost.StatusInfo(QString(), 0, kStatusPanel);
    } else {
        FHost.StatusInfo(QStringLiteral("Load failed ") + QuotedTitle(ACopy->Title()), 30, kStatusPanel);
        // No note page follows, so the cursor is reset here rather than when a load completes.
        unsetCursor();
        // Not the blank page of a new tab, nor the previous note's page.
        ShowNoneHtml();
    }
}

void TNoteFrame::NavigateTo(const QString &APath)
{
    if (FEvernoteItem)
        NoteBrowserProfile(TPageStorage::Kept, FEvernoteItem->RootEvernote()->DataDir());
    const QUrl url = QUrl::fromLocalFile(APath);
    // While the cover is up, this URL becomes the page whose load end removes it.
    if (!FPageCover->isHidden())
        CoverPage(url);
    EdgeBrowser->setUrl(url);
}

void TNoteFrame::CoverPage(const QUrl &AUntil)
{
    FCoverUntil = AUntil;
    // Covers the whole view and lies above it.
    FPageCover->setGeometry(EdgeBrowser->rect());
    FPageCover->raise();
    FPageCover->show();
}

void TNoteFrame::UncoverPage()
{
    FCoverUntil.clear();
    FPageCover->hide();
}

void TNoteFrame::ShowNoneHtml()
{
    const QString none = FHost.NoneHtmlPath();
    // With no placeholder file there is no navigation, and the view keeps what it showed.
    if (!none.isEmpty() && QFileInfo(none).isFile())
        NavigateTo(none);
}

void TNoteFrame::ReloadNote()
{
    // Ignored while a worker uses the note; otherwise the page is rebuilt whatever the stored
    // sequence number.
    if (FEvernoteItem && !FNoteBusy)
        LoadEvernoteItem(FEvernoteItem.get(), true);
}

void TNoteFrame::ReloadBrowser()
{
    EdgeBrowser->reload();
}

void TNoteFrame::FreeEvernoteItem()
{
    if (!FEvernoteItem)
        return;
    // The scroll position is saved before the reset, since its file path comes from the note.
    if (FHost.ScrollPosSave())
        SaveScrollPos();
    // A worker still running now finds its copy no longer current, and its result is dropped.
    FEvernoteItem.reset();
    FNoteBusy = false;
    UpdateMenu();
}

void TNoteFrame::SetTitle(const QString &AValue)
{
    FTitle = AValue;
    TitleEdit->setText(AValue);
    // Shows the beginning of a long title rather than its end.
    TitleEdit->setCursorPosition(0);
    setWindowTitle(AValue);
    // The containers follow the window title; a tab widget the frame was put in
    // directly gets the text here.
    if (QTabWidget *tabs = PageControl())
        tabs->setTabText(tabs->indexOf(TabSheet()), AValue);
    else if (QWidget *form = NoteForm())
        form->setWindowTitle(AValue);
}

qint32 TNoteFrame::NoteUpdateSequenceNum() const
{
    // 0 when no note is loaded.
    return FEvernoteItem ? FEvernoteItem->UpdateSequenceNum() : 0;
}

QString TNoteFrame::NoteContentCacheDir() const
{
    // Empty when no note is loaded, which makes a note window skip saving its position.
    return FEvernoteItem ? FEvernoteItem->ContentCacheDir() : QString();
}

QAction *TNoteFrame::MenuAction(const QString &AName) const
{
    // findChild with an empty name would match any action, so an empty name returns none.
    if (AName.isEmpty())
        return nullptr;
    // The items' enabled state is refreshed first, so a caller's isEnabled check reflects the
    // current note.
    UpdateMenu();
    return EtcButtonPopupMenu->findChild<QAction *>(AName);
}

void TNoteFrame::SetEvernoteResourceDirVisible(bool AVisible)
{
    popEvernoteResourceDir->setVisible(AVisible);
}

QWidget *TNoteFrame::TabSheet() const
{
    // In a tab, the frame's direct parent is the tab's page widget.
    return PageControl() ? parentWidget() : nullptr;
}

QTabWidget *TNoteFrame::PageControl() const
{
    // A tab's page lies in the tab widget's stack.
    QWidget *sheet = parentWidget();
    QWidget *stack = sheet ? sheet->parentWidget() : nullptr;
    if (!qobject_cast<QStackedWidget *>(stack))
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget());
    // indexOf confirms that the parent really is one of the tab widget's pages.
    return tabs && tabs->indexOf(sheet) >= 0 ? tabs : nullptr;
}

bool TNoteFrame::ParentIsForm() const
{
    return NoteForm() != nullptr;
}

QWidget *TNoteFrame::NoteForm() const
{
    QWidget *parent = parentWidget();
    // The class is tested by name through the meta-object, so subclasses of TNoteForm count too.
    return parent && parent->inherits("TNoteForm") ? parent : nullptr;
}

bool TNoteFrame::event(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::ParentChange) {
        // The view moves with the frame and keeps its page: it is ready on the new
        // parent once the move has been handled.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Re-applying the title gives the new container its tab text or window title.
                SetWebViewCreated(true);
                if (!FTitle.isEmpty())
                    SetTitle(FTitle);
            },
            Qt::QueuedConnection);
    }
    return QFrame::event(AEvent);
}

bool TNoteFrame::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Keeps a visible cover the size of the view as it is resized.
    if (AWatched == EdgeBrowser && AEvent->type() == QEvent::Resize && !FPageCover->isHidden())
        FPageCover->setGeometry(EdgeBrowser->rect());
    return QFrame::eventFilter(AWatched, AEvent);
}

bool TNoteFrame::NavigationStarting(const QUrl &AUrl, bool ALinkClicked)
{
    TNoteNavContext context;
    // Without a note, the context carries only HasNote false, and the policy decides from the URL
    // alone.
    context.HasNote = FEvernoteItem != nullptr;
    if (context.HasNote) {
        TTavroEvernote *account = FEvernoteItem->RootEvernote();
        context.NoneHtmlPath = FHost.NoneHtmlPath();
        context.ResourceCacheDir = FEvernoteItem->ResourceCacheDir();
        context.ContentCacheDir = account->ContentCacheDir();
        context.OpenWebLink = FHost.OpenWebLink();
        context.ServiceHost = EvernoteServiceHost();
        context.UserId = account->UserId();
        context.Shard = account->Shard();
    }
    const TNoteNavDecision decision = DecideNoteNavigation(AUrl, true, context);
    // Only an allowed navigation loads in the view. Every other outcome is refused to the engine
    // here.
    if (decision.Action == TNoteNavAction::Allow)
        return true;
    // Outcomes that would act outside the view need a link click. Navigations without one are
    // refused quietly.
    if (decision.Action == TNoteNavAction::Refuse || !ALinkClicked)
        return false;
    TPendingLink pending;
    pending.Url = AUrl;
    // The decision is shared, so the queued call below copies a pointer rather than the whole
    // decision.
    pending.Decision = std::make_shared<TNoteNavDecision>(decision);
    pending.Age.start();
    FPendingNavigations.push_back(std::move(pending));
    // Not inside the engine's call: what follows may open dialogs or new frames.
    QMetaObject::invokeMethod(this, &TNoteFrame::MatchLinkClicks, Qt::QueuedConnection);
    return false;
}

void TNoteFrame::LinkClickReported(const QUrl &AUrl)
{
    TPendingLink click;
    click.Url = AUrl;
    click.Age.start();
    // A report may arrive before or after its navigation; both orders are matched.
    FReportedClicks.push_back(std::move(click));
    MatchLinkClicks();
}

void TNoteFrame::MatchLinkClicks()
{
    // A click and its navigation reach the program within moments of each other.
    constexpr qint64 kPairingMSec = 3000;
    // Entries older than three seconds are dropped from both lists before matching. For example, a
    // navigation at 0 ms whose click report comes at 3500 ms is discarded, and that report waits
    // unused until it too expires.
    const auto stale = [](const TPendingLink &AEntry) { return AEntry.Age.hasExpired(kPairingMSec); };
    std::erase_if(FPendingNavigations, stale);
    std::erase_if(FReportedClicks, stale);
    for (auto nav = FPendingNavigations.begin(); nav != FPendingNavigations.end();) {
        const auto click = std::find_if(FReportedClicks.begin(), FReportedClicks.end(),
                                        [&](const TPendingLink &AClick) { return AClick.Url == nav->Url; });
        if (click == FReportedClicks.end()) {
            ++nav;
            continue;
        }
        FReportedClicks.erase(click);
        const std::shared_ptr<TNoteNavDecision> decision = nav->Decision;
        const QUrl url = nav->Url;
        // erase returns the next element, so the loop goes on without skipping one.
        nav = FPendingNavigations.erase(nav);
        const QPointer<TNoteFrame> self(this);
        // The action may open dialogs, so it runs later, and only if the frame still exists.
        QMetaObject::invokeMethod(
            this,
            [self, decision, url] {
                if (!self)
                    return;
                self->PerformNavigation(*decision);
                // LinkHandled is emitted only after the decision has been carried out.
                emit self->LinkHandled(url);
            },
            Qt::QueuedConnection);
    }
}

void TNoteFrame::PerformNavigation(const TNoteNavDecision &ADecision)
{
    switch (ADecision.Action) {
    case TNoteNavAction::ResourceLink:
        OpenResourceLink(ADecision);
        break;
    case TNoteNavAction::NoteLink:
        FHost.OpenNoteLink(ADecision.UserId, ADecision.Shard, ADecision.NoteGuid, ADecision.NotebookGuid);
        break;
    case TNoteNavAction::Desktop:
        // Only when the desktop cannot open the URL is the user told, and then only for web links.
        if (!ShellOpenFile(ADecision.Url.toString()))
            WebLinkNotOpened(ADecision);
        break;
    case TNoteNavAction::ForeignFile:
        // A link to a file outside the note's folders is only answered with a beep.
        QApplication::beep();
        break;
    case TNoteNavAction::Allow:
    case TNoteNavAction::Refuse:
        break;
    }
}

void TNoteFrame::WebLinkNotOpened(const TNoteNavDecision &ADecision)
{
    // Without a browser a clicked web link would do nothing visible. Other refusals stay
    // quiet: they name no program the user could install.
    const QString scheme = ADecision.Url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    // The translated text is loaded first, and then the address replaces %URL%.
    const QString text = QString(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("WebLinkNoBrowser"),
                                                QStringLiteral("No web browser could be opened. Open this address "
                                                               "in a browser:\r\n%URL%")))
                             .replace(QStringLiteral("%URL%"), ADecision.Url.toString());
    // Asked after the link's own handling has ended, and not at all once the view is gone.
    QMetaObject::invokeMethod(
        this, [this, text] { MessageDlgCenter(text, TMsgDlgType::mtWarning, mbOK, window()); },
        Qt::QueuedConnection);
}

bool TNoteFrame::ConfirmLaunchable(const QString &ANamedCopy, const QString &ADeclaredMime, QWidget *AAsking)
{
    QFile copy(ANamedCopy);
    // A copy that cannot be read is not opened.
    if (!copy.open(QIODevice::ReadOnly))
        return false;
    const QString name = QFileInfo(ANamedCopy).fileName();
    // The check uses the file name, the first kLaunchableHeadSize bytes and the declared MIME
    // type. A file of no such kind opens without a question.
    const auto kind = LaunchableKind(name, copy.read(kLaunchableHeadSize), ADeclaredMime);
    copy.close();
    if (!kind)
        return true;
    // The name last, so that what it holds is never read as a placeholder.
    const QString question =
        LoadLangString(QStringLiteral("Dialog"), QStringLiteral("OpenLaunchableAttachment"),
                       QStringLiteral("The attachment \"%NAME%\" is of a type that can start a program: "
                                      "%TYPE% (%MIME%).\r\nOpen it all the same?"))
            .replace(QStringLiteral("%TYPE%"), kind->Description)
            .replace(QStringLiteral("%MIME%"), kind->MimeName)
            .replace(QStringLiteral("%NAME%"), name);
    // Enter, pressed out of habit, opens nothing.
    return MessageDlgCenter(question, TMsgDlgType::mtWarning, TMsgDlgButtons(mbYes) | mbNo, AAsking, mbNo) == mrYes;
}

void TNoteFrame::OpenResourceLink(const TNoteNavDecision &ADecision)
{
    // The cache file's name is looked up as a resource hash of the current note.
    const QFileInfo cached(ADecision.LocalPath);
    // The page may be the previous one while a new copy is built: its resources are
    // looked at only once the worker is done with them.
    TTavroEvernoteResourceItem *item = nullptr;
    if (FEvernoteItem && !FNoteBusy
        && QDir::cleanPath(cached.absolutePath()) == QDir::cleanPath(FEvernoteItem->ResourceCacheDir()))
        item = FEvernoteItem->GetResourceItemByHash(cached.fileName());
    // A link to another folder, or made while the note is busy, finds no resource and only beeps.
    if (!item) {
        QApplication::beep();
        return;
    }
    // shown is the name used for the file copies; name is its one-line form used in messages.
    const QString shown = ResourceShownName(item->Filename(), item->Hash(), item->Mime());
    const QString name = OneLineName(shown);
    // QFileInfo::isFile follows links, so the link test must come first.
    if (cached.isSymLink()) {
        // Whatever a link planted in the cache names is neither opened nor saved.
        qWarning("%s not opened: it is a symbolic link", qUtf8Printable(cached.filePath()));
        NotOpened(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("AttachmentIsLink"),
                                 QStringLiteral("The attachment \"%1\" is neither opened nor saved: its "
                                                "file in the cache is a symbolic link."))
                      .arg(name));
        return;
    }
    if (!cached.isFile()) {
        NotOpened(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("AttachmentNotAFile"),
                                 QStringLiteral("The attachment \"%1\" is neither opened nor saved: its "
                                                "file in the cache is missing or not a regular file."))
                      .arg(name));
        return;
    }
    if (ADecision.OpenResource) {
        setCursor(Qt::WaitCursor);
        // Opening works on a copy that bears the attachment's name, never on the cache file
        // itself.
        const QString named = MakeNamedResourceFile(cached.filePath(), shown);
        unsetCursor();
        if (named.isEmpty()) {
            NotOpened(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("AttachmentNotCopied"),
                                     QStringLiteral("The attachment \"%1\" was not opened: it could not be "
                                                    "copied for opening into %2"))
                          .arg(name, JoinPathParts({cached.absolutePath(), QStringLiteral("open")})));
            return;
        }
        // The question may outlast the frame: nothing of it is used afterwards.
        if (!ConfirmLaunchable(named, item->Mime(), window())) {
            // A refused copy is deleted, so nothing launchable is left under its name.
            QFile::remove(named);
            return;
        }
        if (!ShellOpenFile(named))
            NotOpened(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("AttachmentNoProgram"),
                                     QStringLiteral("No program opened the attachment \"%1\"."))
                          .arg(name));
        return;
    }
    // ResourceSaveFolder is asked only the first time an attachment is saved.
    if (FSaveDir.isEmpty())
        FSaveDir = ResourceSaveFolder();
    const QString target = ChooseSaveFile(JoinPathParts({FSaveDir, shown}));
    // An empty choice means the dialog was cancelled, and nothing is saved or reported.
    if (!target.isEmpty() && !SaveResourceCopy(cached.filePath(), target))
        NotOpened(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("AttachmentNotSaved"),
                                 QStringLiteral("The attachment \"%1\" could not be saved as %2"))
                      .arg(name, target));
}

void TNoteFrame::NotOpened(const QString &AWhy)
{
    // The beep alone goes unheard on many desktops: the status line says why, and so
    // does a tip at the pointer, which shows also in a note window over a hidden main window.
    QApplication::beep();
    FHost.StatusInfo(AWhy, 30, kStatusPanel);
    // The tip is anchored to the browser, so it also appears in a note window.
    QToolTip::showText(QCursor::pos(), Qt::convertFromPlainText(AWhy), EdgeBrowser);
}

void TNoteFrame::OpenSourceUrl()
{
    if (!FEvernoteItem || FNoteBusy)
        return;
    const QString source = FEvernoteItem->SourceURL();
    if (source.isEmpty())
        return;
    // Whoever made the note wrote its source address: it takes the rule of a clicked link.
    QUrl url;
    // Only an address with no refusal is opened, in fully encoded form. Each refusal has its own
    // message.
    switch (SourceAddressForDesktop(source, url)) {
    case TDesktopRefusal::None: ShellOpenFile(url.toString(QUrl::FullyEncoded), QString(), true); return;
    case TDesktopRefusal::LocalFile:
        NotOpened(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("SourceUrlLocalFile"),
                                 QStringLiteral("The source url was not opened: it names a local file.")));
        return;
    case TDesktopRefusal::MailAttachment:
        NotOpened(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("SourceUrlMailAttachment"),
                                 QStringLiteral("The source url was not opened: it is a mail address that "
                                                "names a file to attach.")));
        return;
    case TDesktopRefusal::Scheme:
        NotOpened(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("SourceUrlScheme"),
                                 QStringLiteral("The source url was not opened: only web (http, https) and "
                                                "mail addresses are opened.")));
        return;
    }
}

QString TNoteFrame::AccountOption(const QString &AName) const
{
    const QString prefix = AName + QLatin1Char('=');
    // The first "name=" entry wins, and an absent name gives an empty string. The caller must have
    // a note loaded, since the account is reached through it.
    for (const QString &entry : FEvernoteItem->RootEvernote()->OptionList())
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    return QString();
}

void TNoteFrame::OpenWebLink()
{
    if (!FEvernoteItem || FNoteBusy)
        return;
    const QString link = FEvernoteItem->WebLink();
    const auto command = WebLinkCommandFor(AccountOption(QStringLiteral("browserPath")),
                                           AccountOption(QStringLiteral("browserOption")), link);
    // Without a browser command from the account options, the link goes to the desktop's default
    // handler.
    if (!command) {
        ShellOpenFile(link, QString(), true);
        return;
    }
    // Started directly with its argument list: no shell reads the link.
    if (!QProcess::startDetached(command->Program, command->Arguments))
        QApplication::beep();
}

void TNoteFrame::ChangeTrash(bool AActive)
{
    // Only notes of the account's own notebooks, and only the change that applies.
    if (!FEvernoteItem || FNoteBusy || FEvernoteItem->LinkedNotebook() || FEvernoteItem->IsDeleted() != AActive)
        return;
    const QString question =
        AActive ? LoadLangString(QStringLiteral("Dialog"), QStringLiteral("RestoreNoteConfirmation"),
                                 QStringLiteral("Restore from Trash?"))
                : LoadLangString(QStringLiteral("Dialog"), QStringLiteral("MoveTrashConfirmation"),
                                 QStringLiteral("Move to trash?"));
    if (MessageDlgCenter(question, TMsgDlgType::mtConfirmation, TMsgDlgButtons(mbYes) | mbCancel, window()) != mrYes)
        return;
    // The modal question may have let the note be freed or become busy, so the state is checked
    // again.
    if (!FEvernoteItem || FNoteBusy)
        return;
    // The service call runs on a worker; the copy counts as busy until it is done.
    FNoteBusy = true;
    UpdateMenu();
    setCursor(Qt::WaitCursor);
    // The worker keeps its own reference, so the note outlives a free that happens meanwhile.
    const std::shared_ptr<TTavroEvernoteItem> copy = FEvernoteItem;
    auto work = [copy, AActive](std::stop_token) {
        bool ok = false;
        INote changed;
        try {
            ok = copy->MoveTrash(AActive);
            if (ok) {
                bool updated = false;
                // After a successful move, the account state is synced and the note fetched again.
                // Any exception on the way counts as failure.
                copy->RootEvernote()->SyncState(updated);
                // The copy still tells the old state: the note is shown anew from the service's.
                changed = copy->GetNote(false, false, false, false);
            }
        } catch (const std::exception &) {
            ok = false;
        }
        return std::make_pair(ok, changed);
    };
    StartHandOff(
        FHost.StartWorker, this, std::move(work),
        [this, copy, AActive](const std::pair<bool, INote> &AResult) {
            TrashChangeDone(copy, AActive, AResult.first, AResult.second);
        },
        [this, copy, AActive] { TrashChangeDone(copy, AActive, false, nullptr); });
}

void TNoteFrame::UpdateNotebookTag()
{
    // Only notes of the account's own notebooks that are not in the trash.
    if (!FEvernoteItem || FNoteBusy || FEvernoteItem->LinkedNotebook() || FEvernoteItem->IsDeleted())
        return;
    TNotebookTagUpdateHost host;
    host.StartWorker = FHost.StartWorker;
    host.TagColor = FHost.TagColor;
    // The update form gets the matching account object; if none matches, its Account stays empty.
    for (const auto &account : FHost.Accounts())
        if (account.get() == FEvernoteItem->RootEvernote())
            host.Account = account;
    // Over the window the command came from (the main window, or a note window that
    // would otherwise fall behind it).
    const QPointer<TNoteFrame> self(this);
    // The form is modal, and the frame may be gone when it returns, so reloading needs both a
    // reported change and a live frame.
    if (ShowNotebookTagUpdateForm(*FEvernoteItem, std::move(host), window()) && self)
        ReloadNote();
}

void TNoteFrame::TrashChangeDone(const std::shared_ptr<TTavroEvernoteItem> &ACopy, bool AActive, bool AOk,
                                 const std::shared_ptr<const evernote::edam::Note> &AChanged)
{
    const bool current = FEvernoteItem == ACopy;
    // The busy flag is cleared only for the copy it was set for.
    if (current)
        FNoteBusy = false;
    UpdateMenu();
    unsetCursor();
    if (AOk && current && AChanged) {
        TTavroEvernoteItem changed(ACopy->RootEvernote(), AChanged, ACopy->LinkedNotebook());
        // LoadEvernoteItem copies the item, so the local object may go out of scope afterwards.
        LoadEvernoteItem(&changed, true);
    }
    // The host hears of a restore even when the frame shows another note by now.
    if (AOk && AActive && FHost.NoteRestored)
        FHost.NoteRestored(ACopy->RootEvernote(), ACopy->Guid());
    if (!AOk)
        MessageDlgCenter(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("NoteUpdateFailed"),
                                        QStringLiteral("Note update failed.")),
                         TMsgDlgType::mtWarning, mbOK, window());
}

void TNoteFrame::DocumentTitleChanged(const QString &ATitle)
{
    if (ATitle.isEmpty())
        return;
    // The engine names an untitled page after its address: keep the note's title then.
    const QUrl url = EdgeBrowser->url();
    const QString noneName = QFileInfo(FHost.NoneHtmlPath()).fileName();
    // Engine-made titles are ignored: the placeholder's file name (case-insensitive), or the page
    // URL's file name, full form, display form or local path. For example, a page "/c/n.html" with
    // no title reports "n.html", and the note's title stays.
    if (ATitle.compare(noneName, Qt::CaseInsensitive) == 0 || ATitle == url.fileName()
        || ATitle == url.toString() || ATitle == url.toDisplayString() || ATitle == url.toLocalFile())
        return;
    SetTitle(ATitle);
}

void TNoteFrame::NavigationCompleted(bool AOk)
{
    // The saved scroll position is restored only after a successful load of a note, and only when
    // the host wants positions kept.
    if (AOk && FEvernoteItem && FHost.ScrollPosSave())
        LoadScrollPos();
    // The cursor is reset whatever the outcome of the load.
    unsetCursor();
    emit PageLoaded(AOk);
}

void TNoteFrame::ScrollMessage(const QString &AText)
{
    // Only unsigned digits match. Any other text, such as a negative value, clears the position.
    static const QRegularExpression reply(QStringLiteral(R"(^X=([0-9]+);Y=([0-9]+)$)"));
    const QRegularExpressionMatch match = reply.match(AText);
    if (!match.hasMatch()) {
        FScrollPos.reset();
        return;
    }
    bool okX = false;
    bool okY = false;
    const int x = match.captured(1).toInt(&okX);
    const int y = match.captured(2).toInt(&okY);
    // A number too large for int fails toInt and counts as 0. For example, "X=0;Y=240" gives (0,
    // 240).
    FScrollPos = QPoint(okX ? x : 0, okY ? y : 0);
}

bool TNoteFrame::GetWebViewScrollPos(qint32 &X, qint32 &Y)
{
    // False with no page loaded or no report since the last load began.
    if (EdgeBrowser->url().isEmpty() || !FScrollPos)
        return false;
    X = FScrollPos->x();
    Y = FScrollPos->y();
    return true;
}

void TNoteFrame::SetWebViewScrollPos(qint32 X, qint32 Y)
{
    if (EdgeBrowser->url().isEmpty())
        return;
    // The scroll runs in the application world, the same world as the bridge script.
    FPage->runJavaScript(QStringLiteral("window.scroll(%1, %2);").arg(X).arg(Y), QWebEngineScript::ApplicationWorld);
}

void TNoteFrame::SaveScrollPos()
{
    if (!FEvernoteItem)
        return;
    TScrollPos pos;
    // Nothing is written without a current position, so an older saved one is kept.
    if (!GetWebViewScrollPos(pos.x, pos.y))
        return;
    const QString path = FEvernoteItem->ContentScrollPosPath();
    if (!path.isEmpty())
        SaveJsonRecord(path, pos);
}

void TNoteFrame::LoadScrollPos()
{
    if (!FEvernoteItem)
        return;
    const QString path = FEvernoteItem->ContentScrollPosPath();
    TScrollPos pos;
    if (path.isEmpty() || LoadJsonRecord(path, pos).Status != TJsonFileStatus::Loaded)
        return;
    // A saved (0, 0) is skipped, since a new page already starts at the top.
    if (pos.x > 0 || pos.y > 0)
        SetWebViewScrollPos(pos.x, pos.y);
}

void TNoteFrame::ColorTags()
{
    const QString line = TagRichEdit->toPlainText();
    const QList<TTagColorSpan> spans = TagColorSpans(line, [this](const QString &AName) {
        // A tag without a host colour passes an invalid QColor.
        return FHost.TagColor(AName).value_or(QColor());
    });
    QTextCursor cursor(TagRichEdit->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    // Untagged text keeps no colour of its own, so it follows a later theme change.
    cursor.setCharFormat(QTextCharFormat());
    for (const TTagColorSpan &span : spans) {
        QTextCursor part(TagRichEdit->document());
        part.setPosition(int(span.Start));
        part.setPosition(int(span.Start + span.Length), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setForeground(span.Color);
        part.mergeCharFormat(format);
    }
    cursor.endEditBlock();
}

void TNoteFrame::CloseButtonClick()
{
    if (QTabWidget *tabs = PageControl()) {
        // The last tab never closes.
        if (tabs->count() >= 2)
            emit CloseTabRequested(TabSheet());
    } else if (QWidget *form = NoteForm()) {
        // Closing the note window saves its position and frees the note through its close
        // handling.
        form->close();
    }
}

#include "NoteFrame.moc"
