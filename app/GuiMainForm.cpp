#include "GuiMainForm.h"
#include "HandOff.h"

#include "AccountSetupForm.h"
#include "AppIcons.h"
#include "AppStyles.h"
#include "AuthenticationErrorBox.h"
#include "ContentFiles.h"
#include "MainMenu.h"
#include "HandOverText.h"
#include "NoteCommandLine.h"
#include "ParamKeyValue.h"
#include "SearchController.h"
#include "SetupForm.h"
#include "ShortcutController.h"
#include "ShortcutToolBar.h"
#include "SorvanelPaths.h"
#include "StatusPanel.h"
#include "WindowPlacement.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "evernote/LinkedNotebook.h"
#include "evernote/JsonFile.h"
#include "evernote/NoteLink.h"
#include "notes/NoteEditForm.h"
#include "notes/NoteEditLines.h"
#include "notes/NoteForm.h"
#include "notes/NoteFrame.h"
#include "notes/NoteItemFromGuid.h"
#include "notes/NotePageControl.h"
#include "notes/NoteTabs.h"
#include "notes/TagColorForm.h"
#include "notes/TagColorList.h"
#include "foundation/CommonLib.h"
#include "foundation/CustomScheme.h"
#include "foundation/IniFile.h"
#include "widgets/Language.h"
#include "foundation/LogThread.h"
#include "foundation/WinCrypt.h"
#include "widgets/WindowHelpers.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace {

// The sign-in page unless [System] OAuthPageUrl of "Sorvanel.ini" names another.
const QString DefaultOAuthPageUrl = QStringLiteral("https://dralmoxen.example/tool/sorvanel/oauth/");

// Why no new-note editor opens (Ctrl+N, the tray, a later start's "/n").
QString NoSignedInAccountText()
{
    return LoadLangString(QStringLiteral("GuiMainFormString"), QStringLiteral("NoSignedInAccount"),
                          QStringLiteral("No signed-in account."));
}

// Trims blanks, ideographic spaces and control characters at both ends.
QString TrimWords(const QString &AText)
{
    auto isTrim = [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x3000; };
    qsizetype begin = 0, end = AText.size();
    while (begin < end && isTrim(AText[begin]))
        ++begin;
    while (end > begin && isTrim(AText[end - 1]))
        --end;
    return AText.mid(begin, end - begin);
}

} // namespace

bool TMainFormOptions::HasSwitch(const QString &AWord) const
{
    // HasCmdSwitch reads a whole command line: the program path comes first.
    return HasCmdSwitch(AWord, QStringList{QCoreApplication::applicationFilePath()} + Arguments);
}

TGuiMainForm::TGuiMainForm(TMainFormOptions AOptions, QWidget *parent)
    : QMainWindow(parent), FOptions(std::move(AOptions))
{
    setObjectName(QStringLiteral("GuiMainForm"));
    if (FOptions.ProgramDir.isEmpty())
        FOptions.ProgramDir = sorvanelpaths::ProgramResourceDirectory();
    if (FOptions.Converter.Program.isEmpty())
        FOptions.Converter = InstalledConverter();
    CreateLayout();
    CreateMenus();
    CreateStatusBar();
    FShortcuts = std::make_unique<TShortcutController>(*this, this, ToolBar1, FindListView, FindControlList);

    LoadConfig();
    TranslateForm(this, QStringLiteral("GuiMainForm"));
    setWindowTitle(QGuiApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Sorvanel")
                                                                        : QGuiApplication::applicationDisplayName());
    setWindowIcon(appicons::ProgramIcon());
    LoadLanguageTexts();
    PreferenceDirectory(true);
    DataCacheDirectory(true, true);
    LoadPreference();
    FSearch = std::make_unique<TSearchController>(*this, FSearchWordsBox, ClearButton, FindListView, FindControlList,
                                                  FFindWaitTimer);
    connect(this, &TGuiMainForm::TreeNodeSearchRequested, this, &TGuiMainForm::ExecuteSearch);
    connect(FNotebookTreeView, &TNotebookTreeView::SearchWordsClearRequested, FSearch.get(),
            &TSearchController::SearchWordsClearButtonClick);
    FSearch->ApplyFindListType();
    FSearch->LoadWordsShortcuts();
    BindNoteTabs();
    FMainMenu->BindCommand(QStringLiteral("mnTagColor"), [this] { TagColorCommand(); });
    FMainMenu->BindCommand(QStringLiteral("mnSetup"), [this] { OptionCommand(); });
    FMainMenu->BindCommand(QStringLiteral("mnAccountSetup"), [this] { AccountsCommand(); });
    FMainMenu->BindCommand(QStringLiteral("mnNew"), [this] { NewNoteCommand(); });

    FMainMenu->SetDebugItemsVisible(mainmenu::DebuggerAttached());

    // A log folder that cannot be had (a symbolic link planted in its place, say) gets no
    // log at all: what would be written there could land wherever the link points.
    const QString logDir = sorvanelpaths::LogDirectory();
    if (MakePrivateFolder(logDir))
        FLogging =
            std::make_unique<TTavroLogging>(JoinPathParts({logDir, QStringLiteral("%YEAR%-%MONTH%-%DATE%.log")}));
    else
        qWarning("%s: no log is written: the folder cannot be made, or it is a symbolic link",
                 qUtf8Printable(logDir));
    if (SorvanelConfig.logLevel > 0) {
        LogAppInfo = QStringLiteral("process=%1; path=\"%2\"; ver=\"%3\"")
                         .arg(QCoreApplication::applicationPid())
                         .arg(QCoreApplication::applicationFilePath(), GetExeFileVersion());
        WriteLogLine(QStringLiteral("start ") + LogAppInfo);
    }

    const QString oauthPageUrl =
        TIniFile(IniFilePath()).ReadString(QStringLiteral("System"), QStringLiteral("OAuthPageUrl"), DefaultOAuthPageUrl);
    FCustomScheme = std::make_unique<TTavroCustomScheme>(QStringLiteral("DralmoxenSorvanel"), oauthPageUrl);
    LoadTagColors();

    FMainMenu->SetTabCycleKeys(QKeySequence(Qt::CTRL | Qt::Key_Tab),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));

    InitialLoad();
}

TGuiMainForm::~TGuiMainForm()
{
    // A tree still being built would save its unfinished accounts as collapsed.
    if (!FNotebookTreeView->IsBuilding())
        FNotebookTreeView->SaveTreeExpand();
    if (SorvanelConfig.logLevel > 0)
        WriteLogLine(LogAppInfo.isEmpty() ? QStringLiteral("end ") : QStringLiteral("end ") + LogAppInfo);
    FCustomScheme.reset();
    FreeAccounts();
    // Writes every queued line before it goes.
    FLogging.reset();
}

// ---- layout -------------------------------------------------------------------

void TGuiMainForm::CreateLayout()
{
    resize(1114, 613);

    ToolBar1 = new TShortcutToolBar(this);
    ToolBar1->setFixedHeight(34);
    ToolBar1->setMovable(false);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    LeftSplitter = new QSplitter(Qt::Horizontal, this);
    LeftSplitter->setObjectName(QStringLiteral("LeftSplitter"));
    LeftSplitter->setChildrenCollapsible(false);

    TreePanel = new QWidget(LeftSplitter);
    TreePanel->setObjectName(QStringLiteral("TreePanel"));
    auto *treeLayout = new QVBoxLayout(TreePanel);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    FNotebookTreeView = new TNotebookTreeView(TreePanel);
    FNotebookTreeView->SetHost(TreeHost());
    connect(FNotebookTreeView, &TNotebookTreeView::NodeSearchRequested, this, &TGuiMainForm::TreeNodeSearchRequested);
    treeLayout->addWidget(FNotebookTreeView);

    MainPanel = new QWidget(LeftSplitter);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    auto *mainLayout = new QHBoxLayout(MainPanel);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    RightSplitter = new QSplitter(Qt::Horizontal, MainPanel);
    RightSplitter->setObjectName(QStringLiteral("RightSplitter"));
    RightSplitter->setChildrenCollapsible(false);
    mainLayout->addWidget(RightSplitter);

    NoteListPanel = new QWidget(RightSplitter);
    NoteListPanel->setObjectName(QStringLiteral("NoteListPanel"));
    NoteListPanel->setMinimumWidth(300);
    auto *listLayout = new QVBoxLayout(NoteListPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);

    FinderPanel = new QWidget(NoteListPanel);
    FinderPanel->setObjectName(QStringLiteral("FinderPanel"));
    FinderPanel->setFixedHeight(26);
    auto *finderLayout = new QHBoxLayout(FinderPanel);
    finderLayout->setContentsMargins(1, 1, 1, 1);
    finderLayout->setSpacing(2);
    FSearchWordsBox = new QLineEdit(FinderPanel);
    FSearchWordsBox->setObjectName(QStringLiteral("SearchWordsBox"));
    FSearchWordsBox->setClearButtonEnabled(false);
    ClearButton = new QToolButton(FinderPanel);
    ClearButton->setObjectName(QStringLiteral("ClearButton"));
    ClearButton->setText(QStringLiteral("Clear"));
    finderLayout->addWidget(FSearchWordsBox, 1);
    finderLayout->addWidget(ClearButton);
    listLayout->addWidget(FinderPanel);

    FindListView = new QTreeView(NoteListPanel);
    FindListView->setObjectName(QStringLiteral("FindListView"));
    FindListView->setRootIsDecorated(false);
    FindListView->setUniformRowHeights(true);
    listLayout->addWidget(FindListView, 1);
    FindControlList = new QListView(NoteListPanel);
    FindControlList->setObjectName(QStringLiteral("FindControlList"));
    FindControlList->setVisible(false);
    listLayout->addWidget(FindControlList, 1);

    FNotePageControl = new TNotePageControl(RightSplitter);
    FNotePageControl->setObjectName(QStringLiteral("NotePageControl"));
    FNotePageControl->setMinimumWidth(300);
    FNotePageControl->setDocumentMode(true);
    FNoteTabs = new TNoteTabs(FNotePageControl, this);
    FNoteTabs->Hooks.ClearResultLists = [this] {
        if (FSearch)
            FSearch->ClearFindResult();
    };
    connect(this, &TGuiMainForm::OpenNoteRequested, FNoteTabs, &TNoteTabs::OpenNoteByGuid);
    FNoteTabs->Hooks.CreateFrame = [this]() -> INoteView * { return CreateNoteFrame(); };

    LeftSplitter->setStretchFactor(0, 0);
    LeftSplitter->setStretchFactor(1, 1);
    RightSplitter->setStretchFactor(0, 0);
    RightSplitter->setStretchFactor(1, 1);
    LeftSplitter->setSizes({200, 914});
    RightSplitter->setSizes({416, 498});
    setCentralWidget(LeftSplitter);

    FFindWaitTimer = new QTimer(this);
    FFindWaitTimer->setObjectName(QStringLiteral("FindWaitTimer"));
    FFindWaitTimer->setSingleShot(true);
    FFindWaitTimer->setInterval(500);
}

void TGuiMainForm::CreateMenus()
{
    FMainMenu = new TMainMenu(*this, this, menuBar());
}

void TGuiMainForm::CreateStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    // Panels 0 and 1 keep their widths, so the count stays in place whatever the others
    // show; the progress panel takes the rest of the bar.
    const int widths[3] = {280, 110, 50};
    for (int i = 0; i < 3; ++i) {
        auto *panel = new TStatusPanel(bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        if (i < 2)
            panel->setFixedWidth(widths[i]);
        else
            panel->setMinimumWidth(widths[i]);
        if (i == 1)
            panel->setAlignment(Qt::AlignCenter);
        bar->addWidget(panel, i == 2 ? 1 : 0);
        FStatusPanels[i] = panel;
    }
}

void TGuiMainForm::LoadLanguageTexts()
{
    const QString strings = QStringLiteral("GuiMainFormString");
    defaultAllNote = LoadLangString(strings, QStringLiteral("TreeAllAccounts"), QStringLiteral("All accounts"));
    defaultNotebookNodeName = LoadLangString(strings, QStringLiteral("TreeNotebook"), QStringLiteral("Notebook"));
    defaultLinkedNotebookNodeName =
        LoadLangString(strings, QStringLiteral("TreeLinkedNotebook"), QStringLiteral("LinkedNotebook"));
    defaultTagNodeName = LoadLangString(strings, QStringLiteral("TreeTag"), QStringLiteral("Tag"));
    defaultTrashName = LoadLangString(strings, QStringLiteral("Trash"), QStringLiteral("Trash"));
    defaultSearchTextInput =
        LoadLangString(strings, QStringLiteral("SearchTextHint"), QStringLiteral("Please enter a search string."));

    const QString dateGroup = QStringLiteral("DateTimeFormat");
    const QString secGroup = QStringLiteral("DateTimeSecFormat");
    FDateFormats.Time = LoadLangString(dateGroup, QStringLiteral("Time"), QStringLiteral("h:nn"));
    FDateFormats.DateTime = LoadLangString(dateGroup, QStringLiteral("DateTime"), QStringLiteral("m/dd hh:nn"));
    FDateFormats.YearDateTime =
        LoadLangString(dateGroup, QStringLiteral("YearDateTime"), QStringLiteral("yyyy/mm/dd h:nn"));
    FDateSecFormats.Time = LoadLangString(secGroup, QStringLiteral("Time"), QStringLiteral("h:nn:ss"));
    FDateSecFormats.DateTime = LoadLangString(secGroup, QStringLiteral("DateTime"), QStringLiteral("m/dd hh:nn:ss"));
    FDateSecFormats.YearDateTime =
        LoadLangString(secGroup, QStringLiteral("YearDateTime"), QStringLiteral("yyyy/mm/dd hh:nn:ss"));
}

TResultDateFormats TGuiMainForm::ResultDateFormats(bool ASeconds) const
{
    return ASeconds ? FDateSecFormats : FDateFormats;
}

TNotebookTreeCaptions TGuiMainForm::TreeCaptions() const
{
    return TNotebookTreeCaptions{defaultAllNote, defaultNotebookNodeName, defaultLinkedNotebookNodeName,
                                 defaultTagNodeName, defaultTrashName};
}

void TGuiMainForm::InitialLoad()
{
    if (!FOptions.HasSwitch(QStringLiteral("/NA")))
        LoadAccounts();
    FNotebookTreeView->CreateRootNode();
    FShortcuts->LoadShortcuts();
}

// ---- settings and view state --------------------------------------------------

void TGuiMainForm::SetDefaultConfig()
{
    const TSorvanelConfig defaults = DefaultSorvanelConfig();
    SorvanelConfig.searchWordsWaitMSec = defaults.searchWordsWaitMSec;
    SorvanelConfig.searchMax = defaults.searchMax;
    SorvanelConfig.searchLimit = defaults.searchLimit;
    SorvanelConfig.useEvernoteResourceCache = defaults.useEvernoteResourceCache;
    SorvanelConfig.EvernoteResourceCachePath = defaults.EvernoteResourceCachePath;
    SorvanelConfig.logLevel = defaults.logLevel;
    SorvanelConfig.requiredWords = defaults.requiredWords;
    SorvanelConfig.searchFirstCount = defaults.searchFirstCount;
    SorvanelConfig.openEvernoteWebLink = defaults.openEvernoteWebLink;
    SorvanelConfig.summaryMouseScrollFixed = defaults.summaryMouseScrollFixed;
}

void TGuiMainForm::LoadConfig()
{
    SetDefaultConfig();
    TSorvanelConfig read;
    const TJsonFileRead result = LoadJsonRecord(ConfigJsonFilePath(), read);
    if (result.Status == TJsonFileStatus::Loaded)
        SorvanelConfig = read;
    else if (result.Status == TJsonFileStatus::Corrupt)
        qWarning("config.json is not readable; the defaults apply: %s", qUtf8Printable(result.Error));
}

bool TGuiMainForm::SaveConfig()
{
    return SaveJsonRecord(ConfigJsonFilePath(), SorvanelConfig);
}

void TGuiMainForm::SetDefaultPreference()
{
    SorvanelPreference = DefaultSorvanelPreference();
}

void TGuiMainForm::LoadPreference()
{
    SetDefaultPreference();
    TSorvanelPreference read;
    const TJsonFileRead result = LoadJsonRecord(PreferenceJsonFilePath(), read);
    if (result.Status == TJsonFileStatus::Loaded)
        SorvanelPreference = read;
    else if (result.Status == TJsonFileStatus::Corrupt)
        qWarning("preference.json is not readable; the defaults apply: %s", qUtf8Printable(result.Error));
}

bool TGuiMainForm::SavePreference()
{
    return SaveJsonRecord(PreferenceJsonFilePath(), SorvanelPreference);
}

// ---- folders and paths --------------------------------------------------------

QString TGuiMainForm::PreferenceDirectory(bool) const
{
    return sorvanelpaths::PreferenceDirectory();
}

QString TGuiMainForm::DataCacheDirectory(bool ACreate, bool AAtStartUp)
{
    if (AAtStartUp)
        FUserDataCacheDirectory = TIniFile(IniFilePath()).ReadString(QStringLiteral("System"),
                                                                     QStringLiteral("CacheDir"), QString());
    const QString path = FUserDataCacheDirectory.isEmpty()
                             ? sorvanelpaths::DefaultDataCacheDirectory()
                             : FUserDataCacheDirectory;
    if (ACreate && !QDir(path).exists())
        MakePrivateFolder(path);
    if (AAtStartUp)
        UpdateContentFile();
    return path;
}

QString TGuiMainForm::ConfigJsonFilePath() const
{
    return JoinPathParts({PreferenceDirectory(), QStringLiteral("config.json")});
}

QString TGuiMainForm::PreferenceJsonFilePath() const
{
    return JoinPathParts({PreferenceDirectory(), QStringLiteral("preference.json")});
}

QString TGuiMainForm::AccountJsonFilePath() const
{
    return JoinPathParts({PreferenceDirectory(), QStringLiteral("accounts.json")});
}

QString TGuiMainForm::ShortcutJsonFilePath() const
{
    return JoinPathParts({PreferenceDirectory(), QStringLiteral("shortcut.json")});
}

QString TGuiMainForm::IniFilePath() const
{
    return sorvanelpaths::IniFilePath();
}

QString TGuiMainForm::SetTimeConfigRegDateFilePath() const
{
    return JoinPathParts({PreferenceDirectory(), QStringLiteral("date.reg.txt")});
}

QString TGuiMainForm::SetTimeConfigRegTimeFilePath() const
{
    return JoinPathParts({PreferenceDirectory(), QStringLiteral("time.reg.txt")});
}

QString TGuiMainForm::SetTimeConfigRegDateFilePathDefault() const
{
    return JoinPathParts({FOptions.ProgramDir, QStringLiteral("date.reg.txt")});
}

QString TGuiMainForm::SetTimeConfigRegTimeFilePathDefault() const
{
    return JoinPathParts({FOptions.ProgramDir, QStringLiteral("time.reg.txt")});
}

QString TGuiMainForm::ContentThemeDir()
{
    return JoinPathParts({DataCacheDirectory(false), QStringLiteral("theme")});
}

QString TGuiMainForm::ThemeScriptPath()
{
    return JoinPathParts({DataCacheDirectory(false), QStringLiteral("theme.js")});
}

QString TGuiMainForm::NoneHtmlPath()
{
    return JoinPathParts({DataCacheDirectory(false), QStringLiteral("none.html")});
}

QString TGuiMainForm::UnfinishedNoteDir()
{
    // Drafts written into the cache folder by earlier versions stay there, where the user
    // finds them; new ones go with the user's data.
    return sorvanelpaths::UnfinishedNoteDirectory();
}

void TGuiMainForm::UpdateContentFile()
{
    const QString source = JoinPathParts({FOptions.ProgramDir, QStringLiteral("contentDefault")});
    const QString target = DataCacheDirectory(false);
    contentfiles::CopyNewerFiles(source, target);
    contentfiles::CopyNewerFiles(JoinPathParts({source, QStringLiteral("theme")}),
                                 JoinPathParts({target, QStringLiteral("theme")}));
}

// ---- tag colours ---------------------------------------------------------------

bool TGuiMainForm::GetTagColor(const QString &ATagName, QColor &AColor) const
{
    const QColor color = LookupTagColor(TagColorListArray.tagcolors, ATagName);
    if (!color.isValid())
        return false;
    AColor = color;
    return true;
}

void TGuiMainForm::LoadTagColors()
{
    const TJsonFileRead result = LoadTagColorFile(TagColorJsonFilePath(), TagColorListArray);
    if (result.Status == TJsonFileStatus::Corrupt)
        qWarning("tagcolor.json is not readable; no tag colours: %s", qUtf8Printable(result.Error));
}

bool TGuiMainForm::SaveTagColors()
{
    const QString jsonPath = TagColorJsonFilePath();
    const QString scriptPath = TagColorJsFilePath();
    const TTagColorSaveResult result = SaveTagColorFiles(jsonPath, scriptPath, TagColorListArray);
    QStringList failed;
    if (!result.JsonSaved)
        failed << QDir::toNativeSeparators(jsonPath);
    if (!result.ScriptSaved)
        failed << QDir::toNativeSeparators(scriptPath);
    if (!failed.isEmpty())
        MessageDlgCenter(LoadLangString(QStringLiteral("GuiMainFormString"), QStringLiteral("TagColorSaveError"),
                                        QStringLiteral("The tag colours could not be written to:"))
                             + QLatin1Char('\n') + failed.join(QLatin1Char('\n')),
                         TMsgDlgType::mtWarning, mbOK, this);
    return failed.isEmpty();
}

QString TGuiMainForm::TagColorJsonFilePath() const
{
    return JoinPathParts({PreferenceDirectory(), QStringLiteral("tagcolor.json")});
}

QString TGuiMainForm::TagColorJsFilePath()
{
    return JoinPathParts({DataCacheDirectory(true), QStringLiteral("tagcolor.js")});
}

void TGuiMainForm::TagColorCommand()
{
    // The build signs accounts in and fills their lists on its workers.
    if (FNotebookTreeView->IsBuilding())
        return;
    // The dialog works on copies; the window may be gone when it returns.
    QPointer<TGuiMainForm> self(this);
    TTagColorList colors = TagColorListArray;
    if (!ShowTagColorForm(TavroEvernoteList, colors, this) || !self)
        return;
    TagColorListArray = colors;
    SaveTagColors();
    RepaintTagColors();
}

void TGuiMainForm::RepaintTagColors()
{
    FNotebookTreeView->viewport()->update();
    FindListView->viewport()->update();
    FindControlList->viewport()->update();
    QList<INoteView *> views;
    for (int i = 0; i < FNotePageControl->count(); ++i)
        if (INoteView *view = NoteFrameByTab(qobject_cast<TNoteTabSheet *>(FNotePageControl->widget(i))))
            views << view;
    for (TNoteForm *form : FNoteTabs->NoteForms())
        if (INoteView *view = form->NoteFrame())
            views << view;
    for (INoteView *view : views)
        if (auto *frame = qobject_cast<TNoteFrame *>(view->Widget()))
            frame->ColorTags();
}

// ---- styles -------------------------------------------------------------------

int TGuiMainForm::ContentThemeNames(QStringList &AList, QChar AQuote)
{
    AList.clear();
    for (const QString &name : contentfiles::ContentThemeNames(ContentThemeDir()))
        AList.append(AQuote.isNull() ? name : AQuote + name + AQuote);
    return int(AList.size());
}

QString TGuiMainForm::ReadContentStyle() const
{
    return TIniFile(IniFilePath()).ReadString(QStringLiteral("Theme"), QStringLiteral("ContentStyle"), QString());
}

bool TGuiMainForm::WriteContentStyle(const QString &AName)
{
    TIniFile(IniFilePath()).WriteString(QStringLiteral("Theme"), QStringLiteral("ContentStyle"), AName);
    MakePrivateFolder(DataCacheDirectory(false));
    QStringList names;
    ContentThemeNames(names, QChar());
    return SaveTextToFile(ThemeScriptPath(), contentfiles::ThemeScriptText(names, AName));
}

void TGuiMainForm::SaveAppStyle()
{
    TIniFile(IniFilePath()).WriteString(QStringLiteral("Theme"), QStringLiteral("Style"), appstyles::ActiveAppStyle());
}

void TGuiMainForm::AppThemeMenuClick(QObject *ASender)
{
    auto *item = qobject_cast<QAction *>(ASender);
    if (!item)
        return;
    const bool wasVisible = isVisible();
    SaveFormPosition();
    hide();
    appstyles::SetAppStyle(QString(item->text()).remove(QLatin1Char('&')));
    SaveAppStyle();
    if (wasVisible)
        show();
    else
        RestoreFormPosition();
}

void TGuiMainForm::ContentThemeMenuClick(QObject *ASender)
{
    auto *item = qobject_cast<QAction *>(ASender);
    if (!item)
        return;
    const QString name = item->data().toInt() == -1 ? QString() : QString(item->text()).remove(QLatin1Char('&'));
    WriteContentStyle(name);
    // Open notes take the new style sheet only when their pages load again.
    NoteFrameBrowserReload();
}

// ---- status bar ---------------------------------------------------------------

void TGuiMainForm::StatusInfo(const QString &S, int Sec, int APanel)
{
    QLabel *panel = StatusPanel(APanel);
    if (!panel)
        return;
    // Paints now, so the text shows while the main thread goes on with long work. A text
    // that is already shown needs no paint: one would paint every other waiting widget
    // (a changed result list) inside it.
    if (panel->text() != S) {
        panel->setText(S);
        panel->repaint();
    }
    if (Sec > 0) {
        QPointer<QLabel> guard(panel);
        QTimer::singleShot(FStatusSecond * Sec, panel, [guard, S] {
            if (guard && guard->text() == S)
                guard->clear();
        });
    }
}

void TGuiMainForm::SetStatusText(const QString &S, int APanel)
{
    if (QLabel *panel = StatusPanel(APanel))
        panel->setText(S);
}

QString TGuiMainForm::StatusText(int APanel) const
{
    const QLabel *panel = StatusPanel(APanel);
    return panel ? panel->text() : QString();
}

QLabel *TGuiMainForm::StatusPanel(int APanel) const
{
    return (APanel >= 0 && APanel <= 2) ? FStatusPanels[APanel] : nullptr;
}

QString TGuiMainForm::RateLimitText(bool AEnabled, const QString &AUsername, qint32 ASec)
{
    const QString seconds = FormatThousands(ASec) + QStringLiteral("sec");
    if (AEnabled)
        return AUsername + QStringLiteral(" - Error RateLimitDuration: ") + seconds;
    return QStringLiteral("Error RateLimitDuration: ") + seconds;
}

// ---- accounts -----------------------------------------------------------------

QList<TEvernoteAccount> TGuiMainForm::ActiveAccountEntries(const TEvernoteAccountList &AList, const QDateTime &ANow)
{
    QList<TEvernoteAccount> result;
    for (const TEvernoteAccount &entry : AList.accounts) {
        if (entry.disable)
            continue;
        // An entry without an expiry counts as expired.
        if (!entry.expiry.isValid() || ANow > entry.expiry)
            continue;
        result.append(entry);
    }
    return result;
}

bool TGuiMainForm::LoadAccounts()
{
    // The running build holds the accounts it signs in.
    if (FNotebookTreeView->IsBuilding())
        return false;
    FreeAccounts();

    TEvernoteAccountList list;
    const TJsonFileRead result = LoadJsonRecord(AccountJsonFilePath(), list);
    if (result.Status != TJsonFileStatus::Loaded) {
        if (result.Status == TJsonFileStatus::Corrupt)
            qWarning("accounts.json is not readable: %s", qUtf8Printable(result.Error));
        return false;
    }
    EvernoteAccountList = list;

    QPointer<TGuiMainForm> self(this);
    for (const TEvernoteAccount &entry : ActiveAccountEntries(list, QDateTime::currentDateTime())) {
        QString token;
        if (!DecryptToken(entry.token, token))
            token = entry.token; // stored in plain text
        auto account = std::make_shared<TTavroEvernote>(token, entry.storeUrl, DataCacheDirectory(false));
        account->SetOnRateLimitException([this](TTavroEvernote *ASender, const QString &AMsg, qint32 ASec) {
            RateLimitException(ASender, AMsg, ASec);
        });
        account->SetOnAuthenticationError(ShowAuthenticationError);
        account->SetTavroLogging(FLogging.get());
        account->SetLinkedNotebookFactory(TTavroLinkedNotebook::Factory());
        account->SetLoglevel(SorvanelConfig.logLevel);
        TavroEvernoteList.push_back(account);
        account->SetFindSortOrder(SorvanelPreference.sortOrder);
        account->SetFindSortAsc(SorvanelPreference.sortAsc);
        if (!entry.browserPath.isEmpty())
            account->OptionList().append(QStringLiteral("browserPath=") + entry.browserPath);
        if (!entry.browserOption.isEmpty())
            account->OptionList().append(QStringLiteral("browserOption=") + entry.browserOption);
    }
    ApplyConfig();
    return true;
}

void TGuiMainForm::ApplyConfig()
{
    if (FSearch)
        FSearch->FitDateColumns();
    FindControlList->setProperty("mouseScrollFixed", SorvanelConfig.summaryMouseScrollFixed);
    FFindWaitTimer->setInterval(SorvanelConfig.searchWordsWaitMSec > 0 ? SorvanelConfig.searchWordsWaitMSec : 500);
    for (const auto &account : TavroEvernoteList) {
        account->SetLoglevel(SorvanelConfig.logLevel);
        account->SetUseEvernoteCache(SorvanelConfig.useEvernoteResourceCache);
        if (SorvanelConfig.useEvernoteResourceCache)
            account->SetOfficialEvernoteResourceCacheDir(SorvanelConfig.EvernoteResourceCachePath);
    }
}

void TGuiMainForm::OptionCommand()
{
    const TSetupFiles files{IniFilePath(), SetTimeConfigRegDateFilePath(), SetTimeConfigRegTimeFilePath(),
                            SetTimeConfigRegDateFilePathDefault(), SetTimeConfigRegTimeFilePathDefault()};
    if (!ShowSetup(this, files, SorvanelConfig))
        return;
    if (!SaveConfig())
        MessageDlgCenter(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("FileWriteFailed"),
                                        QStringLiteral("Could not write \"%1\".")).arg(ConfigJsonFilePath()),
                         TMsgDlgType::mtWarning, mbOK, this);
    ApplyConfig();
}

void TGuiMainForm::RateLimitException(TTavroEvernote *AAccount, const QString &, qint32 ASec)
{
    // Read here: the account is alive while its call fails.
    const QString text = RateLimitText(AAccount && AAccount->Enable(), AAccount ? AAccount->Username() : QString(), ASec);
    if (QThread::currentThread() == thread()) {
        AccountStatusInfo(text, 20);
        return;
    }
    QMetaObject::invokeMethod(this, [this, text] { AccountStatusInfo(text, 20); }, Qt::QueuedConnection);
}

int TGuiMainForm::EnabledEvernoteAccountCount() const
{
    int count = 0;
    for (auto it = TavroEvernoteList.rbegin(); it != TavroEvernoteList.rend(); ++it)
        if ((*it)->Enable())
            ++count;
    return count;
}

void TGuiMainForm::StopAccountWorkers()
{
    FAccountWorkers.StopAndJoin(FOptions.WorkerStopBound);
}

void TGuiMainForm::CloseAllFrame()
{
    FNoteTabs->CloseAllFrame();
}

TNoteTabSheet *TGuiMainForm::AddTabsheet(INoteView *ANoteFrame) { return FNoteTabs->AddTabsheet(ANoteFrame); }
TNoteForm *TGuiMainForm::AddFrameForm(INoteView *ANoteFrame) { return FNoteTabs->AddFrameForm(ANoteFrame); }
void TGuiMainForm::UpdateTabWidth() { FNoteTabs->UpdateTabWidth(); }
void TGuiMainForm::CloseTabSheet(TNoteTabSheet *ATabSheet) { FNoteTabs->CloseTabSheet(ATabSheet); }
INoteView *TGuiMainForm::NoteFrameByTab(TNoteTabSheet *ATabSheet) const { return FNoteTabs->NoteFrameByTab(ATabSheet); }
INoteView *TGuiMainForm::ActiveNoteFrame() const { return FNoteTabs->ActiveNoteFrame(); }
INoteView *TGuiMainForm::FindNoteFrame(const QString &AGuid) const { return FNoteTabs->FindNoteFrame(AGuid); }
void TGuiMainForm::NoteFrameBrowserReload() { FNoteTabs->NoteFrameBrowserReload(); }

INoteView *TGuiMainForm::OpenNoteByNoteItem(TTavroEvernoteItem *ANoteItem, bool ANewTab, bool AWindow)
{
    return FNoteTabs->OpenNoteByNoteItem(ANoteItem, ANewTab, AWindow);
}

INoteView *TGuiMainForm::OpenNoteByGuid(qint32 Userid, const QString &Shard, const QString &NoteGuid,
                                        const QString &SharedGuid, bool ANewTab, bool AWindow)
{
    return FNoteTabs->OpenNoteByGuid(Userid, Shard, NoteGuid, SharedGuid, ANewTab, AWindow);
}

void TGuiMainForm::ExecuteSearch()
{
    FSearch->ExecuteSearch();
}

void TGuiMainForm::OpenNoteByNoteItem(IFindResultNote *ANote, bool ANewTab, bool AOwnWindow)
{
    if (ANote)
        emit OpenNoteItemRequested(ANote, ANewTab, AOwnWindow);
}

int TGuiMainForm::FindResultListNoteSelect(const TTavroEvernoteItem *ANoteItem)
{
    return FSearch->FindResultListNoteSelect(ANoteItem);
}

void TGuiMainForm::BindNoteTabs()
{
    FNoteTabs->Hooks.ItemGuid = [](const TTavroEvernoteItem *AItem) { return AItem->Guid(); };
    FNoteTabs->Hooks.ItemUpdateSequenceNum = [](const TTavroEvernoteItem *AItem) {
        return AItem->UpdateSequenceNum();
    };
    FNoteTabs->Hooks.FindResultListNoteSelect = [this](TTavroEvernoteItem *AItem) { FindResultListNoteSelect(AItem); };
    FNoteTabs->Hooks.CreateNoteItemFromGuid = [this](qint32 AUserId, const QString &AShard, const QString &ANoteGuid,
                                                     const QString &ASharedGuid,
                                                     TNoteTabsHooks::TNoteItemReady ADone) {
        CreateNoteItemFromGuid(AUserId, AShard, ANoteGuid, ASharedGuid, std::move(ADone));
    };
    connect(this, &TGuiMainForm::OpenNoteItemRequested, this,
            [this](IFindResultNote *ANote, bool ANewTab, bool AOwnWindow) {
                if (TTavroEvernoteItem *item = ANote->NoteItem())
                    FNoteTabs->OpenNoteByNoteItem(item, ANewTab, AOwnWindow);
            });
}

void TGuiMainForm::CreateNoteItemFromGuid(qint32 AUserId, const QString &AShard, const QString &ANoteGuid,
                                          const QString &ASharedGuid,
                                          std::function<void(std::shared_ptr<TTavroEvernoteItem>)> ADone)
{
    if (FNotebookTreeView->IsBuilding()) {
        // The build fills the accounts' lists on its workers; the link's account is looked
        // for in them once it is over, after the event that ended it.
        connect(
            FNotebookTreeView, &TNotebookTreeView::BuildFinished, this,
            [this, AUserId, AShard, ANoteGuid, ASharedGuid, ADone] {
                QTimer::singleShot(0, this, [this, AUserId, AShard, ANoteGuid, ASharedGuid, ADone] {
                    CreateNoteItemFromGuid(AUserId, AShard, ANoteGuid, ASharedGuid, ADone);
                });
            },
            Qt::SingleShotConnection);
        return;
    }
    StartNoteItemFromGuid(FAccountWorkers, TavroEvernoteList, AUserId, AShard, ANoteGuid, ASharedGuid, this,
                          [this, ADone](const TNoteFromGuid &ANote) {
                              // Notes of accounts that were reloaded meanwhile are not opened.
                              if (std::find(TavroEvernoteList.begin(), TavroEvernoteList.end(), ANote.Account)
                                  == TavroEvernoteList.end())
                                  return;
                              if (!ANote.Item) {
                                  StatusInfo(QStringLiteral("error: getNoteWithResultSpec"), 0, 2);
                                  return;
                              }
                              ADone(ANote.Item);
                          });
}

void TGuiMainForm::FreeAccounts()
{
    FNotebookTreeView->CancelBuild();
    // The accounts go: their calls in flight end now instead of at the workers' bound.
    for (const auto &account : TavroEvernoteList)
        account->StopServiceCalls();
    StopAccountWorkers();
    CloseAllFrame();
    FNotebookTreeView->clear();
    // A worker let go by the stop may still hold its account: from now on the account
    // must reach neither this window nor its logger, which may go before the worker ends.
    for (const auto &account : TavroEvernoteList) {
        account->SetOnRateLimitException({});
        account->SetTavroLogging(nullptr);
    }
    TavroEvernoteList.clear();
    FAccountWorkers.Reopen();
}

void TGuiMainForm::WriteLogLine(const QString &ALine)
{
    if (FLogging)
        FLogging->AddLog(ALine);
}

// ---- window -------------------------------------------------------------------

void TGuiMainForm::RestoreFormPosition()
{
    if (FRestoring)
        return;
    FRestoring = true;
    TIniFile ini(IniFilePath());
    const QString section = DesktopSizeSection(QStringLiteral("Pos"));
    LoadWindowBounds(ini, section, this);
    const int treeWidth = ini.ReadInteger(section, QStringLiteral("NotebookWidth"), TreePanel->width());
    const int listWidth = ini.ReadInteger(section, QStringLiteral("NoteListWidth"), NoteListPanel->width());
    // The splitters share out their width only once the new size has taken effect.
    QPointer<TGuiMainForm> self(this);
    QTimer::singleShot(0, this, [self, treeWidth, listWidth] {
        if (!self)
            return;
        const QList<int> outer = self->LeftSplitter->sizes();
        self->LeftSplitter->setSizes({treeWidth, std::max(0, outer.value(0) + outer.value(1) - treeWidth)});
        const QList<int> inner = self->RightSplitter->sizes();
        self->RightSplitter->setSizes({listWidth, std::max(0, inner.value(0) + inner.value(1) - listWidth)});
    });
    FRestoring = false;
}

void TGuiMainForm::SaveFormPosition()
{
    if (!isVisible())
        return;
    TIniFile ini(IniFilePath());
    const QString section = DesktopSizeSection(QStringLiteral("Pos"));
    // A full disk or a file that cannot be replaced costs only the position: logged.
    if (!SaveWindowBounds(ini, section, this)
        || !ini.WriteInteger(section, QStringLiteral("NotebookWidth"), LeftSplitter->sizes().value(0))
        || !ini.WriteInteger(section, QStringLiteral("NoteListWidth"), RightSplitter->sizes().value(0)))
        WriteLogLine(QStringLiteral("error saving the window position: ") + IniFilePath());
    if (ini.SectionExists(QStringLiteral("Postion")))
        ini.EraseSection(QStringLiteral("Postion"));
}

void TGuiMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window coming back from the task bar restores itself; only our own shows read
    // the saved position.
    if (!event->spontaneous())
        RestoreFormPosition();
}

void TGuiMainForm::closeEvent(QCloseEvent *event)
{
    SaveFormPosition();
    if (FExiting || FOptions.TrayAvailable) {
        event->accept();
        return;
    }
    // Without a tray a hidden window could not be reached again.
    event->ignore();
    showMinimized();
}

void TGuiMainForm::ApplyActivationToken()
{
    if (FActivationToken.isEmpty())
        return;
    // The platform plugins read the launcher's token from the environment when they
    // ask the compositor or window manager to activate a window.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", FActivationToken.toUtf8());
    else
        qputenv("DESKTOP_STARTUP_ID", FActivationToken.toUtf8());
    FActivationToken.clear();
}

void TGuiMainForm::FormSizeRestore()
{
    if (!isVisible())
        show();
    if (isMinimized()) {
        QPointer<TGuiMainForm> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->setWindowState(self->windowState() & ~Qt::WindowMinimized);
        });
    }
    ApplyActivationToken();
    raise();
    activateWindow();
    FSearchWordsBox->setFocus();
}

// ---- commands of a later start ------------------------------------------------

bool TGuiMainForm::OpenNoteLink(const QString &AText)
{
    if (AText.trimmed().isEmpty())
        return false;
    qint32 userId = 0;
    QString shard, noteGuid, notebookGuid;
    bool isAppLink = false;
    if (!ParseNoteLink(AText, userId, shard, noteGuid, notebookGuid, isAppLink))
        return false;
    emit OpenNoteRequested(userId, shard, noteGuid, QString(), true, false);
    return true;
}

void TGuiMainForm::SorvanelExecuteMacro(const QStringList &AMsg)
{
    if (AMsg.isEmpty()) {
        FormSizeRestore();
        return;
    }
    const TParamKeyValue params(AMsg);
    bool ok = false;
    qint64 userId = params.KeyValue(QStringLiteral("/u"), QStringLiteral("0"), QStringLiteral("=")).toLongLong(&ok, 10);
    if (!ok)
        userId = 0;

    if (params.KeyExists(QStringLiteral("/n"), false)) {
        const QString notebook = params.KeyNextValue(QStringLiteral("/nb"));
        const QString tags = params.KeyNextValues(QStringLiteral("/t"), QStringLiteral("/")).join(QLatin1Char(','));
        // Absolute paths begin with "/" too: the file list ends only at a switch.
        const QStringList files = NoteFileArguments(AMsg);
        const QString title = params.KeyNextValue(QStringLiteral("/i"));
        const QString textFile = params.KeyNextValue(QStringLiteral("/s"));
        // User ids are 32-bit: a larger number is no account's, never cut down to another
        // user's id, and the editor says so as it does for any id it does not find.
        const qint64 noteUserId = userId;
        const auto openEditor = [this, notebook, tags, noteUserId, files, title](const QString &AText,
                                                                                 const QString &AWhy) {
            // The editor lists the signed-in accounts: during a tree build, after it.
            AfterTreeBuild([this, notebook, tags, noteUserId, files, title, AText, AWhy] {
                if (TNoteEditForm *editor = ShowNoteEditForm(NoteEditHost(), notebook, tags, noteUserId, files, title, AText)) {
                    // Before what the editor says of names it did not find.
                    if (!AWhy.isEmpty())
                        editor->ShowStatus(editor->StatusText().isEmpty()
                                               ? AWhy
                                               : AWhy + QStringLiteral("  ") + editor->StatusText());
                    editor->raise();
                    editor->activateWindow();
                } else {
                    StatusInfo(NoSignedInAccountText(), 20, 0);
                }
            });
        };
        if (textFile.isEmpty()) {
            openEditor(QString(), QString());
            return;
        }
        // The file is named from outside: read on a worker, and only a bounded regular file.
        StartHandOff(
            FFileWorkers, this,
            [textFile](std::stop_token) {
                return ReadHandOverText(textFile, HandOverTextMaxBytes(), NoteEditLineMaxChars());
            },
            [openEditor](const THandOverText &ARead) { openEditor(ARead.Text, ARead.Why); },
            [openEditor] { openEditor(QString(), QString()); });
        return;
    }

    QString words;
    bool linkOpened = false;
    for (const QString &line : AMsg) {
        if (OpenNoteLink(line)) {
            linkOpened = true;
            FormSizeRestore();
        } else if (!line.startsWith(QLatin1Char('/')))
            words += QLatin1Char(' ') + line;
    }
    QTreeWidgetItem *node = FindAccountNode(userId);
    const QString trimmed = TrimWords(words);
    if (!trimmed.isEmpty())
        FSearchWordsBox->setText(trimmed);
    if ((userId != 0 || !trimmed.isEmpty()) && node) {
        SelectNodeAndSearch(node);
        if (linkOpened)
            FSearch->KeepOpenNotesForSearch(FSearch->SearchIndex());
    }
    FormSizeRestore();
}

void TGuiMainForm::NewNoteCommand()
{
    AfterTreeBuild([this] {
        if (!ShowNoteEditForm(NoteEditHost(), QString(), QString(), 0, {}, QString(), QString()))
            StatusInfo(NoSignedInAccountText(), 20, 0);
    });
}

void TGuiMainForm::AfterTreeBuild(std::function<void()> AStep)
{
    if (!FNotebookTreeView->IsBuilding()) {
        AStep();
        return;
    }
    connect(
        FNotebookTreeView, &TNotebookTreeView::BuildFinished, this,
        [this, AStep] { QTimer::singleShot(0, this, AStep); }, Qt::SingleShotConnection);
}

QTreeWidgetItem *TGuiMainForm::FindAccountNode(qint64 AUserId) const
{
    return FNotebookTreeView->FindAccountNode(AUserId);
}

TNotebookTreeHost TGuiMainForm::TreeHost()
{
    TNotebookTreeHost host;
    host.Accounts = [this] { return TavroEvernoteList; };
    host.StatusInfo = [this](const QString &AText, int ASec, int APanel) { StatusInfo(AText, ASec, APanel); };
    host.PreferenceDirectory = [this] { return PreferenceDirectory(true); };
    host.Captions = [this] { return TreeCaptions(); };
    host.ShowCount = [this] { return SorvanelPreference.showCount; };
    host.TagColor = [this](const QString &AName) { return TagColorOf(AName); };
    host.CloseAllFrame = [this] { CloseAllFrame(); };
    host.StartWorker = [this](TWorkerGroup::TWork AWork) { return FAccountWorkers.Start(std::move(AWork)); };
    return host;
}

std::optional<QColor> TGuiMainForm::TagColorOf(const QString &ATagName) const
{
    QColor color;
    return GetTagColor(ATagName, color) ? std::optional<QColor>(color) : std::nullopt;
}

TSetTimestampHost TGuiMainForm::SetTimestampHost()
{
    TSetTimestampHost host;
    host.Window = this;
    host.Accounts = [this] { return TavroEvernoteList; };
    host.StartWorker = [this](TWorkerGroup::TWork AWork) { return FAccountWorkers.Start(std::move(AWork)); };
    host.IniFilePath = [this] { return IniFilePath(); };
    host.PatternFiles = [this] {
        return QStringList{SetTimeConfigRegDateFilePath(), SetTimeConfigRegDateFilePathDefault(),
                           SetTimeConfigRegTimeFilePath(), SetTimeConfigRegTimeFilePathDefault()};
    };
    return host;
}

TNoteFrameHost TGuiMainForm::NoteFrameHost()
{
    TNoteFrameHost host;
    host.Window = this;
    host.StatusInfo = [this](const QString &AText, int ASec, int APanel) { StatusInfo(AText, ASec, APanel); };
    host.DataCacheDirectory = [this] { return DataCacheDirectory(false); };
    host.NoneHtmlPath = [this] { return NoneHtmlPath(); };
    host.ScrollPosSave = [this] { return ConfigScrollPosSave(); };
    host.OpenWebLink = [this] { return ConfigOpenWebLink(); };
    host.Accounts = [this] { return TavroEvernoteList; };
    host.TagColor = [this](const QString &AName) { return TagColorOf(AName); };
    host.StartWorker = [this](TWorkerGroup::TWork AWork) { return FAccountWorkers.Start(std::move(AWork)); };
    host.OpenNoteLink = [this](qint32 AUserId, const QString &AShard, const QString &ANoteGuid,
                               const QString &ASharedNotebookGuid) {
        emit OpenNoteRequested(AUserId, AShard, ANoteGuid, ASharedNotebookGuid, true, false);
    };
    host.NoteRestored = [this](TTavroEvernote *AAccount, const QString &ANoteGuid) {
        FSearch->NoteRestoredFromTrash(AAccount, ANoteGuid);
    };
    host.SetTimestamp = SetTimestampHost();
    return host;
}

TNoteEditHost TGuiMainForm::NoteEditHost()
{
    // The editor outlives the window's calls only through Window, which it checks first.
    TNoteEditHost host;
    host.Window = this;
    host.Accounts = [this] { return TavroEvernoteList; };
    host.TreeAccount = [this] { return FNotebookTreeView->GetRootEvernote(); };
    host.TagColor = [this](const QString &AName) { return TagColorOf(AName); };
    host.StartWorker = [this](TWorkerGroup::TWork AWork) { return FAccountWorkers.Start(std::move(AWork)); };
    host.Converter = FOptions.Converter;
    host.StartNoteMaking = [this](TWorkerGroup::TWork AWork) { return FFileWorkers.Start(std::move(AWork)); };
    host.StatusInfo = [this](const QString &AText, int ASec) { StatusInfo(AText, ASec, 0); };
    host.UnfinishedNoteDir = [this] { return UnfinishedNoteDir(); };
    host.IniFilePath = [this] { return IniFilePath(); };
    host.EnabledAccountCount = [this] { return EnabledEvernoteAccountCount(); };
    host.WriteLogLine = [this](const QString &ALine) { WriteLogLine(ALine); };
    return host;
}

void TGuiMainForm::ExitApp()
{
    if (OnExitApp)
        OnExitApp();
    else
        close();
}

void TGuiMainForm::SelectNodeAndSearch(QTreeWidgetItem *ANode)
{
    if (!ANode)
        return;
    if (FNotebookTreeView->currentItem() == ANode) {
        // No selection change follows, so the search is asked for here.
        emit TreeNodeSearchRequested();
        return;
    }
    FNotebookTreeView->setCurrentItem(ANode);
    // A handed-over command searches now, not after the tree's change delay.
    FNotebookTreeView->ChangeNow();
}

INoteView *TGuiMainForm::CreateNoteFrame()
{
    auto *frame = new TNoteFrame(NoteFrameHost());
    const QPointer<TNoteFrame> view(frame);
    const QPointer<TNoteTabs> tabs(FNoteTabs);
    // Queued: moving or closing a frame from inside its own button's click would free
    // the button while it is still handling the click.
    const auto later = [view, tabs](void (TNoteTabs::*AOperation)(INoteView *)) {
        return [view, tabs, AOperation] {
            QMetaObject::invokeMethod(
                tabs,
                [view, tabs, AOperation] {
                    if (view && tabs)
                        (tabs->*AOperation)(view.data());
                },
                Qt::QueuedConnection);
        };
    };
    connect(frame, &TNoteFrame::ChangeTabToWindowRequested, FNoteTabs, later(&TNoteTabs::ChangeTabToWindow));
    connect(frame, &TNoteFrame::ChangeWindowToTabRequested, FNoteTabs, later(&TNoteTabs::ChangeWindowToTab));
    connect(frame, &TNoteFrame::CloseTabRequested, FNoteTabs, later(&TNoteTabs::CloseFrame));
    connect(frame, &TNoteFrame::PositionLoadRequested, frame, [frame] {
        if (auto *form = qobject_cast<TNoteForm *>(frame->parentWidget()))
            form->PosIniLoad();
    });
    return frame;
}

// ---- account dialog -----------------------------------------------------------

void TGuiMainForm::AccountsCommand()
{
    RunAccountSetup({});
}

void TGuiMainForm::AccountSignInResult(const QStringList &ALines)
{
    if (TAccountSetupForm *open = TAccountSetupForm::Current()) {
        open->SorvanelAccountExecuteMacro(ALines);
        return;
    }
    if (!FPendingSignIn->IsPending()) {
        // Any web page can start the URL protocol: without a sign-in of the user's own the
        // result opens nothing and stores nothing.
        const accountintake::TIntake intake =
            ALines.isEmpty() ? accountintake::TIntake()
                             : accountintake::ReadOAuthResult(ALines.front(),
                                                              accountintake::OAuthTrustReference(FCustomScheme->Url()));
        if (intake.Status == accountintake::TIntakeStatus::Ignored || FSignInRefusalShown)
            return;
        FSignInRefusalShown = true;
        QPointer<TGuiMainForm> self(this);
        QTimer::singleShot(0, this, [self, user = intake.User] {
            if (!self)
                return;
            MessageDlgCenter(SignInNotStartedText(user), TMsgDlgType::mtWarning, mbOK, self);
            if (self)
                self->FSignInRefusalShown = false;
        });
        return;
    }
    // The browser has told the user that the sign-in succeeded: the result is not dropped
    // but taken in by a dialog opened for it, after the hand-over has been answered.
    QPointer<TGuiMainForm> self(this);
    QTimer::singleShot(0, this, [self, ALines] {
        if (!self)
            return;
        if (TAccountSetupForm *open = TAccountSetupForm::Current())
            open->SorvanelAccountExecuteMacro(ALines);
        else
            self->RunAccountSetup(ALines);
    });
}

void TGuiMainForm::RunAccountSetup(const QStringList &APending)
{
    if (TAccountSetupForm *open = TAccountSetupForm::Current()) {
        open->raise();
        open->activateWindow();
        return;
    }
    if (!FNotebookTreeView->IsBuilding())
        FNotebookTreeView->SaveTreeExpand();
    TAccountSetupHost host;
    host.AccountsPath = AccountJsonFilePath();
    host.DataDir = DataCacheDirectory(true);
    host.OAuthPageUrl = FCustomScheme->Url();
    host.CustomScheme = std::make_shared<TTavroCustomScheme>(*FCustomScheme);
    host.PendingSignIn = FPendingSignIn;
    QPointer<TGuiMainForm> self(this);
    host.UsernameFromToken = [self](const QString &AToken) -> QString {
        if (!self)
            return {};
        for (const auto &account : self->TavroEvernoteList)
            if (account->Enable() && account->Token() == AToken)
                return account->Username();
        return {};
    };
    host.CenterOn = this;
    host.WorkerStopBound = FOptions.WorkerStopBound;
    if (ShowAccountSetup(host, this, APending) && self)
        ReloadAccountsAfterBuild();
}

void TGuiMainForm::ReloadAccountsAfterBuild()
{
    if (FNotebookTreeView->IsBuilding()) {
        // The build holds the accounts it signs in; the reload follows the event that ends it.
        connect(
            FNotebookTreeView, &TNotebookTreeView::BuildFinished, this,
            [this] { QTimer::singleShot(0, this, [this] { ReloadAccountsAfterBuild(); }); },
            Qt::SingleShotConnection);
        return;
    }
    LoadAccounts();
    FNotebookTreeView->CreateRootNode();
}
