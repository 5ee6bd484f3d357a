#include "MainMenu.h"

#include "AppStyles.h"
#include "NotebookTree.h"
#include "SorvanelPaths.h"
#include "HandOff.h"
#include "SearchController.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "notes/NotePageControl.h"
#include "notes/NoteTabs.h"
#include "notes/NoteView.h"
#include "foundation/CommonLib.h"
#include "widgets/Language.h"
#include "widgets/WindowHelpers.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTreeView>

#include <algorithm>

namespace mainmenu {

bool NoteRuleAllows(TNoteRule ARule, const TNoteState &AState)
{
    if (!AState.Holds)
        return false;
    switch (ARule) {
    case TNoteRule::Note: return true;
    case TNoteRule::SourceUrl: return AState.HasSourceUrl;
    case TNoteRule::NotTrash: return !AState.Deleted;
    case TNoteRule::OwnNotTrash: return !AState.Deleted && !AState.Linked;
    }
    return false;
}

TNoteState NoteStateOf(const INoteView *AView)
{
    TNoteState state;
    // While the view's worker fills its note, nothing else may read it.
    if (!AView || AView->NoteBusy())
        return state;
    const TTavroEvernoteItem *item = AView->EvernoteItem();
    if (!item)
        return state;
    state.Holds = true;
    state.HasSourceUrl = !item->SourceURL().isEmpty();
    state.Deleted = item->IsDeleted();
    state.Linked = item->LinkedNotebook() != nullptr;
    return state;
}

quint8 SortOrderOfItem(const QString &AItemName)
{
    if (AItemName == QLatin1String("mnSortCreated"))
        return 1;
    if (AItemName == QLatin1String("mnSortTitle"))
        return 5;
    return 2;
}

int CycledTabIndex(int ACurrent, int ACount, bool AForward)
{
    if (ACount < 2)
        return -1;
    const int current = std::clamp(ACurrent, 0, ACount - 1);
    return AForward ? (current + 1) % ACount : (current + ACount - 1) % ACount;
}

QStringList AppThemeMenuNames(QStringList ANames)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(ANames.begin(), ANames.end(),
                     [&collator](const QString &A, const QString &B) { return collator.compare(A, B) < 0; });
    const qsizetype desktop = ANames.indexOf(appstyles::DefaultStyleName);
    if (desktop > 0)
        ANames.move(desktop, 0);
    return ANames;
}

QString ResultListText(const QStringList &ALines)
{
    QString text;
    for (const QString &line : ALines)
        text += line + QLatin1Char('\n');
    return text;
}

QString AboutText(const QString &AVersionText, const QString &AQtVersion)
{
    return QStringLiteral("Sorvanel ") + AVersionText + QLatin1Char('\n') + QStringLiteral("Qt ") + AQtVersion
         + QLatin1Char('\n') + QStringLiteral("Copyright (C) Dralmoxen. All rights reserved.");
}

bool StatusNamesTracer(const QString &AStatusText)
{
    static const QRegularExpression tracer(QStringLiteral("^TracerPid:\\s*(\\d+)\\s*$"),
                                           QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = tracer.match(AStatusText);
    return match.hasMatch() && match.captured(1).toLongLong() != 0;
}

bool DebuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    return StatusNamesTracer(QString::fromLatin1(status.readAll()));
}

} // namespace mainmenu

using namespace mainmenu;

TMainMenu::TMainMenu(IMainMenuHost &AForm, QWidget *AWindow, QMenuBar *ABar)
    : QObject(AWindow), FForm(AForm), FWindow(AWindow), FBar(ABar)
{
    setObjectName(QStringLiteral("MainMenu"));
    CreateFileMenu(ABar);
    CreateEditMenu(ABar);
    CreateViewMenu(ABar);
    CreateTabMenu(ABar);
    CreateToolsMenu(ABar);
    CreateDebugMenu(ABar);
    for (QMenu *menu : ABar->findChildren<QMenu *>()) {
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { ApplyRules(menu); });
        connect(menu, &QMenu::aboutToHide, this, [this, menu] { ReleaseRules(menu); });
    }
}

TMainMenu::~TMainMenu()
{
    if (FCacheBusy)
        QApplication::restoreOverrideCursor();
}

// ---- building -----------------------------------------------------------------

QMenu *TMainMenu::AddMenu(QWidget *AParent, const char *AName, const QString &ACaption)
{
    QMenu *menu = nullptr;
    if (auto *bar = qobject_cast<QMenuBar *>(AParent))
        menu = bar->addMenu(ACaption);
    else
        menu = static_cast<QMenu *>(AParent)->addMenu(ACaption);
    menu->setObjectName(QLatin1String(AName));
    return menu;
}

QAction *TMainMenu::AddItem(QMenu *AMenu, const char *AName, const QString &ACaption, const QKeySequence &AKey)
{
    QAction *item = AMenu->addAction(ACaption);
    item->setObjectName(QLatin1String(AName));
    item->setShortcut(AKey);
    return item;
}

QAction *TMainMenu::AddForward(QMenu *AMenu, const char *AName, const QString &ACaption, const QKeySequence &AKey,
                               const char *AFrameItemName, std::optional<TNoteRule> ARule)
{
    QAction *item = AddItem(AMenu, AName, ACaption, AKey);
    const QString frameItem = QLatin1String(AFrameItemName);
    SetRule(item, [this, frameItem, ARule] {
        INoteView *view = FForm.ActiveNoteFrame();
        if (!view || !view->MenuAction(frameItem))
            return false;
        return !ARule || NoteRuleAllows(*ARule, NoteStateOf(view));
    });
    connect(item, &QAction::triggered, this, [this, frameItem, item] { ForwardToNoteView(frameItem, item); });
    return item;
}

void TMainMenu::CreateFileMenu(QMenuBar *ABar)
{
    mnFile = AddMenu(ABar, "mnFile", QStringLiteral("&File"));
    // The new-note window connects this item.
    mnNew = AddItem(mnFile, "mnNew", QStringLiteral("&New note..."), QKeySequence(QStringLiteral("Ctrl+N")));
    mnNew->setEnabled(false);
    mnNoteInfo = AddForward(mnFile, "mnNoteInfo", QStringLiteral("Note &info..."),
                            QKeySequence(QStringLiteral("Ctrl+Shift+I")), "popAttributeForm", std::nullopt);
    mnFile->addSeparator();
    mnClose = AddItem(mnFile, "mnClose", QStringLiteral("&Close"), QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(mnClose, &QAction::triggered, FWindow, &QWidget::close);
    mnExitApp = AddItem(mnFile, "mnExitApp", QStringLiteral("E&xit App"), QKeySequence(QStringLiteral("Ctrl+Shift+Q")));
    connect(mnExitApp, &QAction::triggered, this, [this] { FForm.ExitApp(); });
}

void TMainMenu::CreateEditMenu(QMenuBar *ABar)
{
    mnEdit = AddMenu(ABar, "mnEdit", QStringLiteral("&Edit"));
    const auto holdsNote = [this] { return NoteRuleAllows(TNoteRule::Note, NoteStateOf(FForm.ActiveNoteFrame())); };

    mnOpenInternalLink = AddMenu(mnEdit, "mnOpenInternalLink", QStringLiteral("&Open internal link"));
    SetRule(mnOpenInternalLink->menuAction(), holdsNote);
    mnOpenAppLink = AddForward(mnOpenInternalLink, "mnOpenAppLink", QStringLiteral("&App link"),
                               QKeySequence(QStringLiteral("Ctrl+Alt+E")), "popOpenAppLink", TNoteRule::Note);
    mnOpenWebLink = AddForward(mnOpenInternalLink, "mnOpenWebLink", QStringLiteral("&Web link"),
                               QKeySequence(QStringLiteral("Ctrl+Alt+W")), "popOpenWebLink", TNoteRule::Note);
    mnCopyInternalLink = AddMenu(mnEdit, "mnCopyInternalLink", QStringLiteral("&Copy internal link"));
    SetRule(mnCopyInternalLink->menuAction(), holdsNote);
    mnCopyAppLink = AddForward(mnCopyInternalLink, "mnCopyAppLink", QStringLiteral("&App link"),
                               QKeySequence(QStringLiteral("Ctrl+Alt+L")), "popCopyAppLink", TNoteRule::Note);
    mnCopyWebLink = AddForward(mnCopyInternalLink, "mnCopyWebLink", QStringLiteral("&Web link"), QKeySequence(),
                               "popCopyWebLink", TNoteRule::Note);
    mnSourceUrl = AddMenu(mnEdit, "mnSourceUrl", QStringLiteral("Source &url"));
    SetRule(mnSourceUrl->menuAction(),
            [this] { return NoteRuleAllows(TNoteRule::SourceUrl, NoteStateOf(FForm.ActiveNoteFrame())); });
    mnSourceUrlOpen = AddForward(mnSourceUrl, "mnSourceUrlOpen", QStringLiteral("&Open source url..."), QKeySequence(),
                                 "popSourceUrlOpen", TNoteRule::SourceUrl);
    mnSourceUrlCopy = AddForward(mnSourceUrl, "mnSourceUrlCopy", QStringLiteral("&Copy source url"), QKeySequence(),
                                 "popSourceUrlCopy", TNoteRule::SourceUrl);
    mnEdit->addSeparator();
    mnSearchNew = AddItem(mnEdit, "mnSearchNew", QStringLiteral("&New search"), QKeySequence(QStringLiteral("Ctrl+Y")));
    connect(mnSearchNew, &QAction::triggered, this, [this] { FForm.Search().SearchWordsClearButtonClick(); });
    mnSearch = AddItem(mnEdit, "mnSearch", QStringLiteral("&Search"), QKeySequence(QStringLiteral("Ctrl+K")));
    connect(mnSearch, &QAction::triggered, this, [this] { FForm.SearchWordsBox()->setFocus(); });
    mnEdit->addSeparator();
    // Ctrl+Shift+T belongs to this item alone: a key that two items share fires neither.
    mnSetDateTime = AddForward(mnEdit, "mnSetDateTime", QStringLiteral("Note date &time..."),
                               QKeySequence(QStringLiteral("Ctrl+Shift+T")), "popSetTimeForm", TNoteRule::NotTrash);
    mnUpdateNotebookTag = AddForward(mnEdit, "mnUpdateNotebookTag", QStringLiteral("Not&ebook && Tags"),
                                     QKeySequence(QStringLiteral("Ctrl+Shift+M")), "popUpdateNotebookTag",
                                     TNoteRule::OwnNotTrash);
}

void TMainMenu::CreateViewMenu(QMenuBar *ABar)
{
    mnView = AddMenu(ABar, "mnView", QStringLiteral("&View"));
    connect(mnView, &QMenu::aboutToShow, this, &TMainMenu::mnViewClick);

    mnFindResult = AddMenu(mnView, "mnFindResult", QStringLiteral("&Find list"));
    connect(mnFindResult, &QMenu::aboutToShow, this, &TMainMenu::mnFindResultClick);
    FListGroup = new QActionGroup(this);
    mnFindListReport = AddItem(mnFindResult, "mnFindListReport", QStringLiteral("&Report"));
    mnFindListSummary = AddItem(mnFindResult, "mnFindListSummary", QStringLiteral("&Summary"));
    for (QAction *item : {mnFindListReport, mnFindListSummary}) {
        item->setCheckable(true);
        FListGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { mnFindListClick(item); });
    }
    mnFindListReport->setChecked(true);

    mnSort = AddMenu(mnView, "mnSort", QStringLiteral("&Sort"));
    connect(mnSort, &QMenu::aboutToShow, this, &TMainMenu::mnSortClick);
    FSortGroup = new QActionGroup(this);
    mnSortCreated = AddItem(mnSort, "mnSortCreated", QStringLiteral("&Created"));
    mnSortUpdated = AddItem(mnSort, "mnSortUpdated", QStringLiteral("&Updated"));
    mnSortTitle = AddItem(mnSort, "mnSortTitle", QStringLiteral("&Title"));
    for (QAction *item : {mnSortCreated, mnSortUpdated, mnSortTitle}) {
        item->setCheckable(true);
        FSortGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { mnSortCreatedClick(item); });
    }
    mnSort->addSeparator();
    FDirectionGroup = new QActionGroup(this);
    mnSortAsc = AddItem(mnSort, "mnSortAsc", QStringLiteral("&Asc"));
    mnSortDesc = AddItem(mnSort, "mnSortDesc", QStringLiteral("&Desc"));
    for (QAction *item : {mnSortAsc, mnSortDesc}) {
        item->setCheckable(true);
        FDirectionGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { mnSortAscClick(item); });
    }

    mnSummaryPreview = AddMenu(mnView, "mnSummaryPreview", QStringLiteral("Summary &review"));
    mnSummaryPreviewImage = AddItem(mnSummaryPreview, "mnSummaryPreviewImage", QStringLiteral("&Image"));
    mnSummaryPreviewImage->setCheckable(true);
    connect(mnSummaryPreviewImage, &QAction::triggered, this, &TMainMenu::mnSummaryPreviewImageClick);
    mnSummaryPreviewText = AddItem(mnSummaryPreview, "mnSummaryPreviewText", QStringLiteral("&Text"));
    mnSummaryPreviewText->setCheckable(true);
    connect(mnSummaryPreviewText, &QAction::triggered, this, &TMainMenu::mnSummaryPreviewTextClick);
    mnSaveListOption = AddItem(mnView, "mnSaveListOption", QStringLiteral("Save &list option"));
    mnView->addSeparator();
    mnShowCount = AddItem(mnView, "mnShowCount", QStringLiteral("Show note &count"));
    mnShowCount->setCheckable(true);
    // Either way the tree is worked on: never during a build.
    SetRule(mnShowCount, [this] { return !FForm.NotebookTreeView()->IsBuilding(); });
    connect(mnShowCount, &QAction::triggered, this, &TMainMenu::mnShowCountClick);
    mnView->addSeparator();
    // The tag colour dialog connects this item.
    mnTagColor = AddItem(mnView, "mnTagColor", QStringLiteral("&Tag color..."));
    mnTagColor->setEnabled(false);
    mnAppTheme = AddMenu(mnView, "mnAppTheme", QStringLiteral("&App theme"));
    FAppThemeGroup = new QActionGroup(this);
    mnContentTheme = AddMenu(mnView, "mnContentTheme", QStringLiteral("Content t&heme"));
    mnView->addSeparator();
    mnCopyFindResult = AddItem(mnView, "mnCopyFindResult", QStringLiteral("C&opy search results"));
    connect(mnCopyFindResult, &QAction::triggered, this, &TMainMenu::mnCopyFindResultClick);
    mnView->addSeparator();
    mnReloadClearCache =
        AddItem(mnView, "mnReloadClearCache", QStringLiteral("Reload (Cl&ear cache)"), QKeySequence(QStringLiteral("Ctrl+F5")));
    connect(mnReloadClearCache, &QAction::triggered, this, &TMainMenu::mnReloadClearCacheClick);
    mnReload = AddItem(mnView, "mnReload", QStringLiteral("Reloa&d"), QKeySequence(QStringLiteral("F5")));
    connect(mnReload, &QAction::triggered, this, &TMainMenu::mnReloadClick);
}

void TMainMenu::CreateTabMenu(QMenuBar *ABar)
{
    mnTab = AddMenu(ABar, "mnTab", QStringLiteral("T&ab"));
    mnTabNew = AddItem(mnTab, "mnTabNew", QStringLiteral("New t&ab"), QKeySequence(QStringLiteral("Ctrl+T")));
    connect(mnTabNew, &QAction::triggered, this, &TMainMenu::mnTabNewClick);
    mnTab->addSeparator();
    // The window gives the two cycling items their keys (Ctrl+Tab, Ctrl+Shift+Tab).
    mnTabNext = AddItem(mnTab, "mnTabNext", QStringLiteral("&Next"));
    connect(mnTabNext, &QAction::triggered, this, &TMainMenu::mnTabNextClick);
    mnTabPrev = AddItem(mnTab, "mnTabPrev", QStringLiteral("&Prev"));
    connect(mnTabPrev, &QAction::triggered, this, &TMainMenu::mnTabPrevClick);
    mnTab->addSeparator();
    mnTabToWindow = AddItem(mnTab, "mnTabToWindow", QStringLiteral("To &window..."));
    connect(mnTabToWindow, &QAction::triggered, this, &TMainMenu::mnTabToWindowClick);
    mnTabClose = AddItem(mnTab, "mnTabClose", QStringLiteral("&Close"), QKeySequence(QStringLiteral("Ctrl+W")));
    connect(mnTabClose, &QAction::triggered, this, &TMainMenu::mnTabCloseClick);
    mnTab->addSeparator();
    mnTabNoteReload = AddItem(mnTab, "mnTabNoteReload", QStringLiteral("&Reload note"), QKeySequence(QStringLiteral("Ctrl+R")));
    connect(mnTabNoteReload, &QAction::triggered, this, &TMainMenu::mnTabNoteReloadClick);
}

void TMainMenu::CreateToolsMenu(QMenuBar *ABar)
{
    mnTools = AddMenu(ABar, "mnTools", QStringLiteral("&Tools"));
    // The settings dialog connects this item.
    mnSetup = AddItem(mnTools, "mnSetup", QStringLiteral("&Option..."));
    mnSetup->setEnabled(false);
    // The account dialog connects this item; it reloads the accounts, never during a build.
    mnAccountSetup = AddItem(mnTools, "mnAccountSetup", QStringLiteral("&Accounts..."));
    mnAccountSetup->setEnabled(false);
    mnDirectory = AddMenu(mnTools, "mnDirectory", QStringLiteral("&Directory"));
    mnDirectoryProfile = AddItem(mnDirectory, "mnDirectoryProfile", QStringLiteral("&Profile..."));
    connect(mnDirectoryProfile, &QAction::triggered, this, &TMainMenu::mnDirectoryProfileClick);
    mnDirectoryExeFile = AddItem(mnDirectory, "mnDirectoryExeFile", QStringLiteral("&Execute file..."));
    connect(mnDirectoryExeFile, &QAction::triggered, this, &TMainMenu::mnDirectoryExeFileClick);
    mnDirectoryWebView = AddItem(mnDirectory, "mnDirectoryWebView", QStringLiteral("&WebView..."));
    connect(mnDirectoryWebView, &QAction::triggered, this, &TMainMenu::mnDirectoryWebViewClick);
    mnDirectory->addSeparator();
    mnCacheOptimization = AddItem(mnDirectory, "mnCacheOptimization", QStringLiteral("&Cache optimization"));
    connect(mnCacheOptimization, &QAction::triggered, this, &TMainMenu::mnCacheOptimizationClick);
    mnTools->addSeparator();
    mnAbout = AddItem(mnTools, "mnAbout", QStringLiteral("A&bout..."));
    connect(mnAbout, &QAction::triggered, this, &TMainMenu::mnAboutClick);
}

void TMainMenu::CreateDebugMenu(QMenuBar *ABar)
{
    mnDebug = AddMenu(ABar, "mnDebug", QStringLiteral("&Debug"));
    mnDebug1 = AddItem(mnDebug, "mnDebug1", QStringLiteral("Load Account &1"));
    SetRule(mnDebug1, [this] { return !FForm.NotebookTreeView()->IsBuilding(); });
    connect(mnDebug1, &QAction::triggered, this, &TMainMenu::mnDebug1Click);
    mnDebug2 = AddItem(mnDebug, "mnDebug2", QStringLiteral("Debug&2"));
    mnDebug3 = AddItem(mnDebug, "mnDebug3", QStringLiteral("Debug&3"));
}

void TMainMenu::BindCommand(const QString &AItemName, std::function<void()> ACommand)
{
    QAction *item = FBar->findChild<QAction *>(AItemName);
    if (!item || !ACommand)
        return;
    if (item == mnAccountSetup)
        SetRule(item, [this] { return !FForm.NotebookTreeView()->IsBuilding(); });
    // One command per item: a later binding replaces the earlier one.
    disconnect(item, &QAction::triggered, this, nullptr);
    connect(item, &QAction::triggered, this, [this, item, ACommand] {
        if (RuleAllows(item))
            ACommand();
    });
    item->setEnabled(true);
}

void TMainMenu::SetTabCycleKeys(const QKeySequence &ANext, const QKeySequence &APrev)
{
    mnTabNext->setShortcut(ANext);
    mnTabPrev->setShortcut(APrev);
}

void TMainMenu::SetDebugItemsVisible(bool AVisible)
{
    mnDebug->menuAction()->setVisible(AVisible);
    mnSaveListOption->setVisible(AVisible);
}

// ---- enabling rules -----------------------------------------------------------

void TMainMenu::SetRule(QObject *AItem, std::function<bool()> ARule)
{
    FRules.insert(AItem, std::move(ARule));
}

bool TMainMenu::RuleAllows(QObject *AItem) const
{
    const auto rule = FRules.constFind(AItem);
    return rule == FRules.constEnd() || (*rule)();
}

void TMainMenu::ApplyRules(QMenu *AMenu)
{
    for (QAction *item : AMenu->actions())
        if (FRules.contains(item))
            item->setEnabled(RuleAllows(item));
}

void TMainMenu::ReleaseRules(QMenu *AMenu)
{
    for (QAction *item : AMenu->actions())
        if (FRules.contains(item))
            item->setEnabled(true);
}

// ---- menu openings ------------------------------------------------------------

void TMainMenu::mnEditClick()
{
    ApplyRules(mnEdit);
}

void TMainMenu::mnViewClick()
{
    const TSorvanelPreference &view = FForm.Preference();
    mnShowCount->setChecked(view.showCount);
    mnSummaryPreviewImage->setChecked(view.showThumbnail);
    mnSummaryPreviewText->setChecked(view.showSummary);
    if (mnAppTheme->actions().isEmpty())
        BuildAppThemeMenu();
    const QString active = appstyles::ActiveAppStyle();
    for (QAction *item : mnAppTheme->actions())
        item->setChecked(QString(item->text()).remove(QLatin1Char('&')) == active);
    BuildContentThemeMenu();
}

void TMainMenu::BuildAppThemeMenu()
{
    for (const QString &name : AppThemeMenuNames(appstyles::AppStyleNames())) {
        QAction *item = mnAppTheme->addAction(name);
        item->setCheckable(true);
        FAppThemeGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { FForm.AppThemeMenuClick(item); });
    }
}

void TMainMenu::BuildContentThemeMenu()
{
    mnContentTheme->clear();
    delete FContentThemeGroup;
    const QString current = FForm.ReadContentStyle();
    auto *group = new QActionGroup(this);
    FContentThemeGroup = group;
    const auto add = [this, group](const QString &ACaption, int ATag, bool AChecked) {
        QAction *item = mnContentTheme->addAction(ACaption);
        item->setData(ATag);
        item->setCheckable(true);
        item->setChecked(AChecked);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { FForm.ContentThemeMenuClick(item); });
    };
    add(QStringLiteral("Default"), -1, current.isEmpty());
    QStringList names;
    FForm.ContentThemeNames(names, QChar());
    for (const QString &name : names)
        add(name, 0, name.compare(current, Qt::CaseInsensitive) == 0);
}

void TMainMenu::mnFindResultClick()
{
    mnFindListReport->setChecked(!FForm.Search().ReportList()->isHidden());
    mnFindListSummary->setChecked(!FForm.Search().SummaryList()->isHidden());
}

void TMainMenu::mnSortClick()
{
    if (FForm.EvernoteList().empty())
        return;
    const TSorvanelPreference &view = FForm.Preference();
    for (QAction *item : {mnSortCreated, mnSortUpdated, mnSortTitle})
        item->setChecked(SortOrderOfItem(item->objectName()) == view.sortOrder);
    (view.sortAsc ? mnSortAsc : mnSortDesc)->setChecked(true);
}

// ---- commands -----------------------------------------------------------------

void TMainMenu::ForwardToNoteView(const QString &AFrameItemName, QAction *AItem)
{
    // The rule is checked here too: a key runs the item without opening its menu.
    if (!RuleAllows(AItem))
        return;
    if (INoteView *view = FForm.ActiveNoteFrame())
        if (QAction *frameItem = view->MenuAction(AFrameItemName))
            frameItem->trigger();
}

void TMainMenu::mnFindListClick(QObject *ASender)
{
    FForm.Preference().listType = ASender == mnFindListSummary ? 1 : 0;
    FForm.Search().ApplyFindListType();
    FForm.SavePreference();
}

void TMainMenu::mnSortCreatedClick(QObject *ASender)
{
    const quint8 order = SortOrderOfItem(ASender ? ASender->objectName() : QString());
    FForm.Preference().sortOrder = order;
    FForm.SavePreference();
    for (const auto &account : FForm.EvernoteList())
        account->SetFindSortOrder(order);
    FForm.ExecuteSearch();
}

void TMainMenu::mnSortAscClick(QObject *ASender)
{
    FForm.Preference().sortAsc = ASender == mnSortAsc;
    FForm.SavePreference();
    for (const auto &account : FForm.EvernoteList())
        account->SetFindSortAsc(FForm.Preference().sortAsc);
    FForm.ExecuteSearch();
}

void TMainMenu::mnSummaryPreviewImageClick()
{
    FForm.Preference().showThumbnail = !FForm.Preference().showThumbnail;
    FForm.SavePreference();
    FForm.Search().SummaryList()->viewport()->update();
}

void TMainMenu::mnSummaryPreviewTextClick()
{
    FForm.Preference().showSummary = !FForm.Preference().showSummary;
    FForm.SavePreference();
    FForm.Search().SummaryList()->viewport()->update();
}

void TMainMenu::mnShowCountClick()
{
    if (!RuleAllows(mnShowCount))
        return;
    // Not saved here: the next view or sort change saves it.
    const bool wasOn = FForm.Preference().showCount;
    FForm.Preference().showCount = !wasOn;
    if (wasOn)
        FForm.NotebookTreeView()->CreateRootNode();
    else
        FForm.NotebookTreeView()->UpdateNoteCount(false);
}

void TMainMenu::mnCopyFindResultClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList lines;
    for (const auto &note : FForm.Search().FindResultList())
        if (TTavroEvernoteItem *item = note ? note->NoteItem() : nullptr)
            lines.append(item->TabData());
    const QString text = ResultListText(lines);
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
    QApplication::restoreOverrideCursor();
}

void TMainMenu::SetCacheCommandsEnabled(bool AEnabled)
{
    for (QAction *item : {mnReloadClearCache, mnReload, mnCacheOptimization})
        item->setEnabled(AEnabled);
}

void TMainMenu::RunCacheCommand(std::function<void(TTavroEvernote &)> AWork, bool AReverse, bool ASearchAfter)
{
    if (FCacheBusy)
        return;
    std::vector<std::shared_ptr<TTavroEvernote>> accounts = FForm.EvernoteList();
    if (AReverse)
        std::reverse(accounts.begin(), accounts.end());
    FCacheBusy = true;
    SetCacheCommandsEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto work = [accounts = std::move(accounts), AWork](std::stop_token AStop) {
        for (const auto &account : accounts) {
            if (AStop.stop_requested())
                break;
            try {
                AWork(*account);
            } catch (const std::exception &) {
                // The accounts log their own failures.
            }
        }
    };
    StartHandOff(
        FForm.AccountWorkers(), this, std::move(work), [this, ASearchAfter] { CacheCommandDone(ASearchAfter); },
        [this] { CacheCommandDone(false); });
}

void TMainMenu::CacheCommandDone(bool ASearchAfter)
{
    FCacheBusy = false;
    SetCacheCommandsEnabled(true);
    QApplication::restoreOverrideCursor();
    if (ASearchAfter)
        FForm.ExecuteSearch();
}

void TMainMenu::mnReloadClearCacheClick()
{
    RunCacheCommand([](TTavroEvernote &AAccount) { AAccount.FindNoteMetadataCacheCleanSqlite(true, false); }, false,
                    true);
}

void TMainMenu::mnReloadClick()
{
    RunCacheCommand(
        [](TTavroEvernote &AAccount) {
            bool updated = false;
            AAccount.SyncState(updated);
        },
        false, true);
}

void TMainMenu::mnCacheOptimizationClick()
{
    RunCacheCommand([](TTavroEvernote &AAccount) { AAccount.FindNoteMetadataCacheCleanSqlite(false, true); }, true,
                    false);
}

void TMainMenu::mnTabNewClick()
{
    MenuItemDisableLittleTime(mnTabNew, 200);
    FForm.AddTabsheet(nullptr);
}

void TMainMenu::mnTabNextClick()
{
    MenuItemDisableLittleTime(mnTabNext, 150);
    TNotePageControl *tabs = FForm.NotePageControl();
    const int index = CycledTabIndex(tabs->currentIndex(), tabs->count(), true);
    // The page control's change runs the tabs' change handler, as a user's switch does.
    if (index >= 0)
        tabs->setCurrentIndex(index);
}

void TMainMenu::mnTabPrevClick()
{
    MenuItemDisableLittleTime(mnTabPrev, 150);
    TNotePageControl *tabs = FForm.NotePageControl();
    const int index = CycledTabIndex(tabs->currentIndex(), tabs->count(), false);
    if (index >= 0)
        tabs->setCurrentIndex(index);
}

void TMainMenu::mnTabToWindowClick()
{
    if (INoteView *view = FForm.ActiveNoteFrame())
        FForm.NoteTabs()->ChangeTabToWindow(view);
}

void TMainMenu::mnTabCloseClick()
{
    MenuItemDisableLittleTime(mnTabClose, 100);
    TNotePageControl *tabs = FForm.NotePageControl();
    // The last tab is never closed.
    if (tabs->count() < 2)
        return;
    if (auto *sheet = qobject_cast<TNoteTabSheet *>(tabs->currentWidget()))
        FForm.CloseTabSheet(sheet);
}

void TMainMenu::mnTabNoteReloadClick()
{
    MenuItemDisableLittleTime(mnTabNoteReload, 200);
    if (INoteView *view = FForm.ActiveNoteFrame())
        view->ReloadNote();
}

QString TMainMenu::ProfileFolder() const
{
    return FForm.PreferenceDirectory();
}

QString TMainMenu::ProgramFolder() const
{
    QString folder = FForm.ProgramDir();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString TMainMenu::WebViewFolder() const
{
    return sorvanelpaths::BrowserProfileDirectory(FForm.DataCacheDirectory(false));
}

void TMainMenu::OpenFolder(const QString &AFolder)
{
    // The desktop's handler starts without waiting, so its answer is taken here: without
    // a file manager the item would otherwise do nothing visible.
    if (ShellOpenFile(AFolder))
        return;
    const QString text = LoadLangString(QStringLiteral("Dialog"), QStringLiteral("FolderNotOpened"),
                                        QStringLiteral("No file manager could open the folder. Open it by hand:\r\n"
                                                       "%PATH%"));
    MessageDlgCenter(QString(text).replace(QStringLiteral("%PATH%"), AFolder), TMsgDlgType::mtWarning, mbOK, FWindow);
}

void TMainMenu::mnDirectoryProfileClick()
{
    OpenFolder(ProfileFolder());
}

void TMainMenu::mnDirectoryExeFileClick()
{
    OpenFolder(ProgramFolder());
}

void TMainMenu::mnDirectoryWebViewClick()
{
    OpenFolder(WebViewFolder());
}

void TMainMenu::mnAboutClick()
{
    MessageDlgCenter(AboutText(VersionText(QStringLiteral(" x64"), QString()), QString::fromLatin1(qVersion())),
                     TMsgDlgType::mtInformation, mbOK, FWindow);
}

void TMainMenu::mnDebug1Click()
{
    if (!RuleAllows(mnDebug1))
        return;
    FForm.LoadAccounts();
    FForm.NotebookTreeView()->CreateRootNode();
}
