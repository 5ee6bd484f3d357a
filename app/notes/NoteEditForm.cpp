#include "NoteEditForm.h"

#include "ContentMemo.h"
#include "ConversionProcess.h"
#include "DraftWriter.h"
#include "NoteDefaultsNotFound.h"
#include "NoteEditMarkdownPreviewForm.h"
#include "TagLineColors.h"
#include "app/HandOff.h"
#include "app/WindowPlacement.h"
#include "evernote/Evernote.h"
#include "evernote/JsonFile.h"
#include "evernote/NewNote.h"
#include "evernote/NoteHtml.h"
#include "foundation/CommonLib.h"
#include "foundation/IniFile.h"
#include "widgets/Language.h"
#include "widgets/WindowHelpers.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace edam = evernote::edam;

// One post: converted, then sent. The window lets go of it (FPost) when it is closed
// meanwhile: then nothing more is sent, and no result reaches the window.
struct TNoteEditForm::TPostRun {
    bool CloseAfter = false;
    // The text's conversion, while it runs; a child of the window.
    QPointer<TConversionProcess> Conversion;
    // The note is on its way to the service: it may arrive whatever the window does.
    bool Sending = false;
};

namespace {

const QString FormName = QStringLiteral("NoteEditForm");
constexpr int kDraftDelayMs = 1000;

enum TFileColumn { ColName = 0, ColSize = 1, ColPath = 2 };

QString Lang(const QString &AKey, const QString &ADefault)
{
    return LoadLangString(FormName, AKey, ADefault);
}

// Paths compare after links and "." or ".." are resolved; a file that is gone compares as given.
QString CanonicalPath(const QString &APath)
{
    const QString canonical = QFileInfo(APath).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(APath).absoluteFilePath() : canonical;
}

// The content as typed from the box's raw text: paragraph and line separators as "\n".
QString ContentTextOf(QString AText)
{
    for (QChar &c : AText)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    return AText;
}

QLabel *BuddyLabel(const QString &AName, const QString &AText, QWidget *ABuddy, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    label->setObjectName(AName);
    label->setBuddy(ABuddy);
    return label;
}

} // namespace

TNoteEditForm::TNoteEditForm(TNoteEditHost AHost) : QMainWindow(nullptr), FHost(std::move(AHost))
{
    setObjectName(FormName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("New note"));
    setMinimumWidth(556);
    resize(1086, 501);
    CreateControls();
    CreateMenus();

    TranslateForm(this, FormName);
    CreateDateTimePicker->setDisplayFormat(
        Lang(QStringLiteral("DateTimeFormat"), QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    CreateDateTimePicker->setDateTime(QDateTime::currentDateTime());
    DefaultCaption = windowTitle();
    TitleEditChange();
    LoadFormSettings();
    ResetModified();
    setAcceptDrops(true);

    FDrafts = std::make_shared<TDraftWriter>(FHost.StartWorker);
    FDraftTimer = new QTimer(this);
    FDraftTimer->setSingleShot(true);
    FDraftTimer->setInterval(kDraftDelayMs);
    connect(FDraftTimer, &QTimer::timeout, this, [this] { QueueDraft(); });
    // The program may end with the window open: the latest typing is kept as a draft.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (FDraftTimer->isActive())
            SaveDraft();
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *ANow) {
        if (ANow == AccountComboBox || ANow == NotebookComboBox || ANow == TitleEdit || ANow == ContentMemo ||
            ANow == FileListView)
            TagCheckListBox->hide();
    });
}

TNoteEditForm::~TNoteEditForm()
{
    // The children go after this object's own part: the focus changes their freeing causes
    // must not reach it.
    disconnect(qApp, nullptr, this, nullptr);
}

// ---- making the window ------------------------------------------------------------

void TNoteEditForm::CreateControls()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientPanel"));
    setCentralWidget(central);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);

    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(6);
    layout->addLayout(grid);

    AccountComboBox = new QComboBox(central);
    AccountComboBox->setObjectName(QStringLiteral("AccountComboBox"));
    AccountComboBox->setToolTip(QStringLiteral("Account"));
    AccountComboBox->setMinimumWidth(180);
    NotebookComboBox = new QComboBox(central);
    NotebookComboBox->setObjectName(QStringLiteral("NotebookComboBox"));
    NotebookComboBox->setToolTip(QStringLiteral("Notebook"));
    NotebookComboBox->setMaxVisibleItems(16);
    NotebookComboBox->setMinimumWidth(220);
    PostButton = new QPushButton(QStringLiteral("&Post"), central);
    PostButton->setObjectName(QStringLiteral("PostButton"));
    PostButton->setEnabled(false);

    auto *row0 = new QHBoxLayout();
    row0->addWidget(AccountComboBox, 1);
    row0->addWidget(BuddyLabel(QStringLiteral("NotebookLabel"), QStringLiteral("&Notebook:"), NotebookComboBox, central));
    row0->addWidget(NotebookComboBox, 1);
    row0->addWidget(PostButton);
    grid->addWidget(BuddyLabel(QStringLiteral("AccountLabel"), QStringLiteral("&Account:"), AccountComboBox, central), 0,
                    0);
    grid->addLayout(row0, 0, 1);

    TagRichEdit = new QTextEdit(central);
    TagRichEdit->setObjectName(QStringLiteral("TagRichEdit"));
    TagRichEdit->setToolTip(QStringLiteral("Tag"));
    TagRichEdit->setReadOnly(true);
    TagRichEdit->setAcceptRichText(false);
    TagRichEdit->setLineWrapMode(QTextEdit::NoWrap);
    TagRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TagRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TagRichEdit->setFixedHeight(TagRichEdit->fontMetrics().height() + 12);
    TagRichEdit->viewport()->installEventFilter(this);
    TagRichEdit->viewport()->setCursor(Qt::PointingHandCursor);
    grid->addWidget(BuddyLabel(QStringLiteral("TagLabel"), QStringLiteral("&Tag:"), TagRichEdit, central), 1, 0);
    grid->addWidget(TagRichEdit, 1, 1);

    TitleEdit = new QLineEdit(central);
    TitleEdit->setObjectName(QStringLiteral("TitleEdit"));
    TitleEdit->setToolTip(QStringLiteral("Title"));
    grid->addWidget(BuddyLabel(QStringLiteral("TitleLabel"), QStringLiteral("T&itle:"), TitleEdit, central), 2, 0);
    grid->addWidget(TitleEdit, 2, 1);

    CreateDateTimePicker = new QDateTimeEdit(central);
    CreateDateTimePicker->setObjectName(QStringLiteral("CreateDateTimePicker"));
    CreateDateTimePicker->setCalendarPopup(true);
    MarkdownComboBox = new QComboBox(central);
    MarkdownComboBox->setObjectName(QStringLiteral("MarkdownComboBox"));
    MarkdownComboBox->addItems({QStringLiteral("none"), QStringLiteral("DaringFireball"), QStringLiteral("CommonMark")});
    MarkdownPreviewButton = new QPushButton(QStringLiteral("Pre&view"), central);
    MarkdownPreviewButton->setObjectName(QStringLiteral("MarkdownPreviewButton"));
    auto *row3 = new QHBoxLayout();
    row3->addWidget(CreateDateTimePicker);
    row3->addSpacing(12);
    row3->addWidget(
        BuddyLabel(QStringLiteral("MarkdownLabel"), QStringLiteral("&Markdown"), MarkdownComboBox, central));
    row3->addWidget(MarkdownComboBox);
    row3->addWidget(MarkdownPreviewButton);
    row3->addStretch(1);
    grid->addWidget(
        BuddyLabel(QStringLiteral("DateTimeLabel"), QStringLiteral("&DateTime"), CreateDateTimePicker, central), 3, 0);
    grid->addLayout(row3, 3, 1);

    auto *splitter = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setChildrenCollapsible(false);
    ContentMemo = new TContentMemo(splitter);
    ContentMemo->setObjectName(QStringLiteral("ContentMemo"));
    ContentMemo->setMinimumHeight(100);
    ContentMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ContentMemo->installEventFilter(this);
    FileListView = new QTreeWidget(splitter);
    FileListView->setObjectName(QStringLiteral("FileListView"));
    FileListView->setMinimumHeight(100);
    FileListView->setRootIsDecorated(false);
    FileListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FileListView->setHeaderLabels({QStringLiteral("Filename"), QStringLiteral("Size"), QStringLiteral("Path")});
    FileListView->headerItem()->setTextAlignment(ColSize, Qt::AlignRight | Qt::AlignVCenter);
    FileListView->setColumnWidth(ColName, 240);
    FileListView->setColumnWidth(ColSize, 80);
    FileListView->setColumnWidth(ColPath, 230);
    FileListView->setContextMenuPolicy(Qt::CustomContextMenu);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    // Floats over the window under the tag line while it is shown.
    TagCheckListBox = new QListWidget(central);
    TagCheckListBox->setObjectName(QStringLiteral("TagCheckListBox"));
    TagCheckListBox->installEventFilter(this);
    TagCheckListBox->hide();

    connect(AccountComboBox, &QComboBox::activated, this, [this] {
        AccountComboBoxChange();
        Changed();
    });
    connect(NotebookComboBox, &QComboBox::activated, this, [this] {
        FNotebookChosen = true;
        ShowDefaultsNotFound();
        Changed();
    });
    connect(TitleEdit, &QLineEdit::textChanged, this, [this] { TitleEditChange(); });
    connect(TitleEdit, &QLineEdit::textEdited, this, [this] {
        FModified = true;
        Changed();
    });
    connect(TitleEdit, &QLineEdit::returnPressed, this, [this] { ContentMemo->setFocus(); });
    connect(ContentMemo->document(), &QTextDocument::contentsChange, this, [this](int, int ARemoved, int AAdded) {
        if ((ARemoved || AAdded) && !FSettingContent) {
            FModified = true;
            Changed();
            // A refusal speaks of the text last put in; once the content changes it is old.
            if (!FRefusal.isEmpty() && StatusText() == FRefusal)
                ShowStatus(QString());
            FRefusal.clear();
        }
    });
    connect(ContentMemo, &TContentMemo::Refused, this, [this](const QString &AWhy) {
        FRefusal = AWhy;
        ShowStatus(AWhy);
    });
    connect(MarkdownComboBox, &QComboBox::currentIndexChanged, this, [this] {
        MarkdownComboBoxChange();
        Changed();
    });
    connect(CreateDateTimePicker, &QDateTimeEdit::dateTimeChanged, this, [this] { Changed(); });
    connect(MarkdownPreviewButton, &QPushButton::clicked, this, [this] { MarkdownPreview(); });
    connect(PostButton, &QPushButton::clicked, this, [this] { PostNote(true); });
    connect(TagCheckListBox, &QListWidget::itemChanged, this, [this] {
        UpdateTagText();
        ColorTags();
        Changed();
    });
}

void TNoteEditForm::CreateMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnFile"));
    // Only items given a tooltip of their own show one: a greyed Post tells why.
    file->setToolTipsVisible(true);
    mnSaveTemp = file->addAction(QStringLiteral("&Save"), this, [this] { SaveDraft(); });
    mnSaveTemp->setObjectName(QStringLiteral("mnSaveTemp"));
    mnSaveTemp->setVisible(false);
    mnSaveClose = file->addAction(QStringLiteral("&Post  and close"), this, [this] { PostNote(true); });
    mnSaveClose->setObjectName(QStringLiteral("mnSaveClose"));
    mnSaveClose->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    mnSaveClose->setEnabled(false);
    mnMarkdownPreview = file->addAction(QStringLiteral("&Markdown preview"), this, [this] { MarkdownPreview(); });
    mnMarkdownPreview->setObjectName(QStringLiteral("mnMarkdownPreview"));
    mnMarkdownPreview->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    file->addSeparator();
    mnClose = file->addAction(QStringLiteral("&Close"), this, &QWidget::close);
    mnClose->setObjectName(QStringLiteral("mnClose"));
    mnClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("mnEdit"));
    mnEditTagList = edit->addAction(QStringLiteral("&Tag List"), this, [this] { ToggleTagList(); });
    mnEditTagList->setObjectName(QStringLiteral("mnEditTagList"));
    mnEditTagList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    mnAddFile = edit->addAction(QStringLiteral("Add &file..."), this, [this] { AddFileFromDialog(); });
    mnAddFile->setObjectName(QStringLiteral("mnAddFile"));
    mnAddFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    mnAddFileFromClipboard =
        edit->addAction(QStringLiteral("&Paste file from clipboard"), this, [this] { AddFilesFromClipboard(); });
    mnAddFileFromClipboard->setObjectName(QStringLiteral("mnAddFileFromClipboard"));
    mnAddFileFromClipboard->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));

    FFilePopup = new QMenu(this);
    FFilePopup->setObjectName(QStringLiteral("FilePopupMenu"));
    popFileAdd = FFilePopup->addAction(QStringLiteral("&Add file..."), this, [this] { AddFileFromDialog(); });
    popFileAdd->setObjectName(QStringLiteral("popFileAdd"));
    popAddFileFromClipboard =
        FFilePopup->addAction(QStringLiteral("&Paste file from clipboard"), this, [this] { AddFilesFromClipboard(); });
    popAddFileFromClipboard->setObjectName(QStringLiteral("popAddFileFromClipboard"));
    FFilePopup->addSeparator();
    popFileDel = FFilePopup->addAction(QStringLiteral("&Del file"), this, [this] { DeleteSelectedFile(); });
    popFileDel->setObjectName(QStringLiteral("popFileDel"));
    connect(FileListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &APos) { FFilePopup->popup(FileListView->viewport()->mapToGlobal(APos)); });
}

// ---- defaults -----------------------------------------------------------------------

void TNoteEditForm::SetDefaultTags(const QString &AText)
{
    if (IsEmptyText(AText))
        return;
    DefaultTagList.clear();
    for (const QString &part : AText.split(u','))
        DefaultTagList << part.trimmed();
}

void TNoteEditForm::SetDefaultFiles(const QStringList &AFiles)
{
    for (const QString &path : AFiles)
        AddFile(path);
}

void TNoteEditForm::SetTitle(const QString &ATitle)
{
    if (IsNotEmptyText(ATitle))
        TitleEdit->setText(ATitle);
}

void TNoteEditForm::SetContent(const QString &AContent)
{
    if (AContent.isEmpty())
        return;
    FSettingContent = true;
    ContentMemo->SetText(AContent);
    FSettingContent = false;
}

QString TNoteEditForm::RawContentText() const
{
    // toPlainText() would turn every no-break space into a blank.
    return ContentMemo->document()->toRawText();
}

// ---- accounts, notebooks, tags --------------------------------------------------------

void TNoteEditForm::FillAccounts()
{
    AccountComboBox->clear();
    if (!FHost.Window)
        return;
    const std::shared_ptr<TTavroEvernote> current = FHost.TreeAccount();
    int byUserId = -1;
    int byTree = -1;
    for (const auto &account : FHost.Accounts()) {
        if (!account->Enable())
            continue;
        AccountComboBox->addItem(account->Username(), account->UserId());
        const int index = AccountComboBox->count() - 1;
        if (DefaultUserId > 0 && account->UserId() == DefaultUserId)
            byUserId = index;
        else if (account == current)
            byTree = index;
    }
    // The account asked for by user id wins over the tree's selection; without either (no
    // account node selected, "All accounts") the first signed-in account is chosen, so that
    // the note always has somewhere to go.
    const int first = AccountComboBox->count() > 0 ? 0 : -1;
    AccountComboBox->setCurrentIndex(byUserId >= 0 ? byUserId : byTree >= 0 ? byTree : first);
    FUserIdFound = byUserId >= 0;
    AccountComboBoxChange();
}

std::shared_ptr<TTavroEvernote> TNoteEditForm::SelectedAccount() const
{
    if (!FHost.Window || AccountComboBox->currentIndex() < 0)
        return nullptr;
    const qint32 userId = AccountComboBox->currentData().toInt();
    for (const auto &account : FHost.Accounts())
        if (account->Enable() && account->UserId() == userId)
            return account;
    return nullptr;
}

void TNoteEditForm::AccountComboBoxChange()
{
    FillNotebooks();
    FillTags();
    ShowDefaultsNotFound();
}

void TNoteEditForm::ShowDefaultsNotFound()
{
    TNoteDefaultsNotFound missing;
    if (DefaultUserId != 0 && !FUserIdFound) {
        missing.UserId = DefaultUserId;
        missing.Account = AccountComboBox->currentText();
    }
    if (const std::shared_ptr<TTavroEvernote> account = SelectedAccount()) {
        if (!DefaultNotebookName.isEmpty() && !FNotebookNameMatched) {
            missing.Notebook = DefaultNotebookName;
            missing.ChosenNotebook = NotebookComboBox->currentText();
        }
        QStringList tags;
        for (const auto &item : account->TagList())
            tags << item->Value();
        missing.Tags = MissingNames(DefaultTagList, tags);
    }
    // Replaces what the line said of them before; a text put before it stays.
    const QString text = DefaultsNotFoundText(missing);
    QString shown = StatusText();
    if (!FNotFound.isEmpty() && shown.endsWith(FNotFound))
        shown = shown.chopped(FNotFound.size()).trimmed();
    FNotFound = text;
    ShowStatus(shown.isEmpty() || text.isEmpty() ? shown + text : shown + QStringLiteral("  ") + text);
}

void TNoteEditForm::FillNotebooks()
{
    NotebookComboBox->clear();
    FNotebookChosen = false;
    FNotebookNameMatched = false;
    const std::shared_ptr<TTavroEvernote> account = SelectedAccount();
    if (!account)
        return;
    int byName = -1;
    for (const auto &item : account->NotebookList()) {
        const QString entry = item->Stack().isEmpty() ? item->Value() : item->Stack() + u'/' + item->Value();
        NotebookComboBox->addItem(entry, item->Guid());
        if (!DefaultNotebookName.isEmpty() &&
            item->Value().compare(DefaultNotebookName, Qt::CaseInsensitive) == 0)
            byName = NotebookComboBox->count() - 1;
    }
    FNotebookNameMatched = byName >= 0;
    NotebookComboBox->setCurrentIndex(byName >= 0 ? byName : (NotebookComboBox->count() > 0 ? 0 : -1));
    if (!FNotebookNameMatched)
        ReadDefaultNotebook(account);
}

void TNoteEditForm::ReadDefaultNotebook(const std::shared_ptr<TTavroEvernote> &AAccount)
{
    if (!FHost.Window)
        return;
    // A service call: on a worker, the answer chooses the notebook unless the user did.
    const qint32 userId = AAccount->UserId();
    StartHandOff(
        FHost.StartWorker, this,
        [AAccount](std::stop_token) {
            const std::optional<edam::Notebook> notebook = AAccount->DefaultNotebook();
            return notebook ? QString::fromStdString(notebook->guid) : QString();
        },
        [this, userId](const QString &AGuid) {
            if (AGuid.isEmpty() || FNotebookChosen || FNotebookNameMatched)
                return;
            if (AccountComboBox->currentData().toInt() != userId)
                return;
            const int index = NotebookComboBox->findData(AGuid);
            if (index >= 0) {
                NotebookComboBox->setCurrentIndex(index);
                ShowDefaultsNotFound();
            }
        });
}

QString TNoteEditForm::SelectedNotebookGuid() const
{
    return NotebookComboBox->currentIndex() >= 0 ? NotebookComboBox->currentData().toString() : QString();
}

void TNoteEditForm::FillTags()
{
    const QSignalBlocker block(TagCheckListBox);
    TagCheckListBox->clear();
    if (const std::shared_ptr<TTavroEvernote> account = SelectedAccount()) {
        for (const auto &item : account->TagList()) {
            auto *row = new QListWidgetItem(item->Value(), TagCheckListBox);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            bool wanted = false;
            for (const QString &name : DefaultTagList)
                wanted = wanted || name.compare(item->Value(), Qt::CaseInsensitive) == 0;
            row->setCheckState(wanted ? Qt::Checked : Qt::Unchecked);
        }
    }
    UpdateTagText();
    ColorTags();
}

void TNoteEditForm::UpdateTagText()
{
    QStringList names;
    for (int i = 0; i < TagCheckListBox->count(); ++i)
        if (TagCheckListBox->item(i)->checkState() == Qt::Checked)
            names << TagCheckListBox->item(i)->text();
    TagRichEdit->setPlainText(TagLineText(names));
}

void TNoteEditForm::ColorTags()
{
    QTextCursor cursor(TagRichEdit->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    // Untagged text keeps no colour of its own, so it follows a later theme change.
    cursor.setCharFormat(QTextCharFormat());
    if (FHost.Window) {
        // Each tag of the line as a whole, coloured by the program's one tag-colour look-up.
        int start = 0;
        for (int i = 0; i < TagCheckListBox->count(); ++i) {
            if (TagCheckListBox->item(i)->checkState() != Qt::Checked)
                continue;
            const QString name = TagCheckListBox->item(i)->text();
            const int length = int(TagLineText({name}).size());
            if (const std::optional<QColor> color = FHost.TagColor(name)) {
                QTextCursor part(TagRichEdit->document());
                part.setPosition(start);
                part.setPosition(start + length, QTextCursor::KeepAnchor);
                QTextCharFormat coloured;
                coloured.setForeground(*color);
                part.setCharFormat(coloured);
            }
            start += length + 2; // ", "
        }
    }
    cursor.endEditBlock();
}

void TNoteEditForm::ToggleTagList()
{
    if (TagCheckListBox->isVisible()) {
        TagCheckListBox->hide();
        return;
    }
    const QRect line = TagRichEdit->geometry();
    const QPoint topLeft = TagRichEdit->parentWidget()->mapTo(centralWidget(), line.bottomLeft());
    TagCheckListBox->setGeometry(topLeft.x(), topLeft.y() + 1, line.width(), 200);
    TagCheckListBox->raise();
    TagCheckListBox->show();
    TagCheckListBox->setFocus();
    if (TagCheckListBox->currentRow() < 0 && TagCheckListBox->count() > 0)
        TagCheckListBox->setCurrentRow(0);
}

// ---- title, content, choice -------------------------------------------------------------

void TNoteEditForm::TitleEditChange()
{
    const bool hasTitle = IsNotEmptyText(TitleEdit->text());
    setWindowTitle(hasTitle ? TitleEdit->text().trimmed() : DefaultCaption);
    mnSaveClose->setEnabled(hasTitle && !FPost);
    PostButton->setEnabled(hasTitle && !FPost);
    // A greyed Post says why; tooltips show on disabled controls too.
    const QString why = FPost ? Lang(QStringLiteral("PostBusyHint"), QStringLiteral("The note is being posted."))
        : hasTitle            ? QString()
                              : Lang(QStringLiteral("PostNeedsTitleHint"), QStringLiteral("Post needs a title."));
    PostButton->setToolTip(why);
    mnSaveClose->setToolTip(why);
}

void TNoteEditForm::ContentMemoExit()
{
    if (IsNotEmptyText(TitleEdit->text()))
        return;
    for (QTextBlock block = ContentMemo->document()->begin(); block.isValid(); block = block.next()) {
        // Lines as the box wraps them.
        const QTextLayout *layout = block.layout();
        const QString text = block.text();
        const int lines = layout ? layout->lineCount() : 0;
        for (int i = 0; i < std::max(lines, 1); ++i) {
            const QString line = lines > 0 ? text.mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength())
                                           : text;
            if (IsNotEmptyText(line)) {
                TitleEdit->setText(line.trimmed());
                return;
            }
        }
    }
}

void TNoteEditForm::MarkdownComboBoxChange()
{
    const bool markdown = MarkdownComboBox->currentIndex() > 0;
    mnMarkdownPreview->setEnabled(markdown);
    MarkdownPreviewButton->setEnabled(markdown);
}

void TNoteEditForm::Changed()
{
    if (FDraftTimer && (FModified || !FUnfinishedFilename.isEmpty()))
        FDraftTimer->start();
}

// ---- attachments ----------------------------------------------------------------------

int TNoteEditForm::IndexOfFile(const QString &APath) const
{
    const QString wanted = CanonicalPath(APath);
    for (int i = 0; i < FileListView->topLevelItemCount(); ++i)
        if (CanonicalPath(FileListView->topLevelItem(i)->text(ColPath)) == wanted)
            return i;
    return -1;
}

void TNoteEditForm::AddFile(const QString &APath)
{
    const QFileInfo info(APath);
    if (APath.isEmpty() || !info.isFile() || IndexOfFile(APath) >= 0)
        return;
    const QString path = CanonicalPath(APath);
    auto *row = new QTreeWidgetItem(FileListView);
    row->setText(ColName, info.fileName());
    row->setText(ColSize, FormatByteSize(GetFileSize64(path), false, false, false));
    row->setTextAlignment(ColSize, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(ColPath, path);
    if (IsEmptyText(TitleEdit->text()))
        TitleEdit->setText(info.completeBaseName());
    Changed();
}

QStringList TNoteEditForm::GetFileList() const
{
    QStringList list;
    for (int i = 0; i < FileListView->topLevelItemCount(); ++i)
        list << FileListView->topLevelItem(i)->text(ColPath);
    return list;
}

void TNoteEditForm::AddFilesFromClipboard()
{
    QStringList files;
    if (!ClipboardFileList(files))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString &path : files)
        AddFile(path);
    QApplication::restoreOverrideCursor();
}

void TNoteEditForm::AddFileFromDialog()
{
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("All (*)"));
    if (!path.isEmpty())
        AddFile(path);
}

void TNoteEditForm::DeleteSelectedFile()
{
    if (QTreeWidgetItem *row = FileListView->currentItem()) {
        delete row;
        Changed();
    }
}

void TNoteEditForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (!FPost && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TNoteEditForm::dropEvent(QDropEvent *event)
{
    if (FPost)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A dropped link adds the file it points to.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            AddFile(url.toLocalFile());
    QApplication::restoreOverrideCursor();
    event->acceptProposedAction();
}

// ---- posting ------------------------------------------------------------------------------

bool TNoteEditForm::PostNote(bool ACloseAfter)
{
    if (FPost || !FHost.Window)
        return false;
    const std::shared_ptr<TTavroEvernote> account = SelectedAccount();
    if (!account) {
        ShowStatus(Lang(QStringLiteral("PostNeedsAccount"),
                        QStringLiteral("The note was not posted: choose the account to post it to.")));
        AccountComboBox->setFocus();
        return false;
    }
    if (IsEmptyText(TitleEdit->text())) {
        ShowStatus(
            Lang(QStringLiteral("PostNeedsTitle"), QStringLiteral("The note was not posted: it needs a title.")));
        TitleEdit->setFocus();
        return false;
    }
    if (const QString problem = CheckNoteTitle(TitleEdit->text()); !problem.isEmpty()) {
        MessageDlgCenter(problem, TMsgDlgType::mtInformation, mbOK, this);
        TitleEdit->setFocus();
        return false;
    }
    for (const QString &path : GetFileList()) {
        if (QFileInfo::exists(path))
            continue;
        const QString question =
            LoadLangString(QStringLiteral("Dialog"), QStringLiteral("NoteFileMissingMsg"),
                           QStringLiteral("The attached file no longer exists:\n%1\n\nPost the note without it?"))
                .arg(path);
        if (MessageDlgCenter(question, TMsgDlgType::mtConfirmation, mbYes | mbNo, this) != mrYes)
            return false;
    }
    // One copy of the text on this thread; the draft and the note are made of it on workers.
    const QString raw = RawContentText();
    QueueDraft(raw);

    TNewNoteInput input;
    input.Title = TitleEdit->text();
    input.NotebookGuid = SelectedNotebookGuid();
    input.Created = CreateDateTimePicker->dateTime();
    input.TagLine = TagRichEdit->toPlainText();
    input.Files = GetFileList();

    auto run = std::make_shared<TPostRun>();
    run->CloseAfter = ACloseAfter;
    FPost = run;
    SetPosting(true);
    ShowStatus(Lang(QStringLiteral("PostConverting"), QStringLiteral("Making the note...")));

    // The text is converted in the converter process; leaving the window ends it.
    run->Conversion = new TConversionProcess(FHost.Converter, this);
    run->Conversion->Start(
        ContentTextOf(raw), MarkdownDialectOf(MarkdownComboBox->currentIndex()), TConversionPurpose::Post,
        [this, run, account, input](const TConvertedContent &AContent) {
            if (run != FPost)
                return;
            if (run->Conversion)
                run->Conversion->deleteLater();
            if (!AContent.Ok) {
                ConversionRefused(AContent.Problem);
                return;
            }
            BuildNote(run, account, input, AContent.Body);
        });
    return true;
}

void TNoteEditForm::BuildNote(const std::shared_ptr<TPostRun> &ARun, const std::shared_ptr<TTavroEvernote> &AAccount,
                              TNewNoteInput AInput, const QString &ABody)
{
    AInput.Body = ABody;
    // Reading the attachments may take a moment: on a thread. Once the note is made it is
    // sent, unless the window was closed.
    using TBuilt = std::pair<QString, std::shared_ptr<edam::Note>>;
    StartHandOff(
        FHost.StartNoteMaking, this,
        [input = std::move(AInput)](std::stop_token) {
            auto note = std::make_shared<edam::Note>();
            const QString message = BuildNewNote(input, *note);
            return TBuilt(message, message.isEmpty() ? std::move(note) : nullptr);
        },
        [this, run = ARun, account = AAccount](const TBuilt &ABuilt) {
            if (run != FPost)
                return;
            if (!ABuilt.second) {
                PostDone(run, ABuilt.first);
                return;
            }
            SendNote(run, account, ABuilt.second);
        },
        [this, run = ARun] {
            PostDone(run, LoadLangString(QStringLiteral("Dialog"), QStringLiteral("NotePostEndingMsg"),
                                         QStringLiteral("The program is ending: the note was not posted.")));
        });
}

void TNoteEditForm::ConversionRefused(const QString &AWhy)
{
    // The text, the files and the draft stay; the status line says why nothing was sent.
    FPost.reset();
    SetPosting(false);
    ShowStatus(AWhy);
    emit PostFinished(AWhy);
}

void TNoteEditForm::SendNote(const std::shared_ptr<TPostRun> &ARun, const std::shared_ptr<TTavroEvernote> &AAccount,
                             std::shared_ptr<edam::Note> ANote)
{
    ARun->Sending = true;
    ShowStatus(Lang(QStringLiteral("PostSending"), QStringLiteral("Sending the note...")));
    const QPointer<TNoteEditForm> self(this);
    const TNoteEditHost host = FHost;
    const QString title = TitleEdit->text().trimmed();
    // Handed to the application: the window may be closed while the note is on its way.
    StartHandOff(
        FHost.StartWorker, qApp,
        [account = AAccount, note = std::move(ANote), drafts = FDrafts](std::stop_token) {
            // The draft is on disk before the note leaves.
            drafts->WaitIdle();
            QString message;
            if (!account->CreateNote(*note, message) && message.isEmpty())
                message = QStringLiteral("createNote failed");
            if (message.isEmpty()) {
                // Drops the cached search pages of older update counts, so that the next
                // search asks the service and finds the note.
                bool updated = false;
                account->SyncState(updated);
            }
            return message;
        },
        [self, run = ARun, host, title, draft = FUnfinishedFilename](const QString &AMessage) {
            if (self && self->FPost == run) {
                self->PostDone(run, AMessage);
                return;
            }
            // The window was closed while the note was sent.
            if (AMessage.isEmpty()) {
                if (!draft.isEmpty())
                    DeleteFileForce(draft);
            } else if (host.Window) {
                // The editor is gone: a box of its own says where the text is, whole and
                // readable whatever the width of the main window, also when it is hidden.
                ShowMessageCenter(
                    LoadLangString(QStringLiteral("Dialog"), QStringLiteral("NotePostFailedClosedMsg"),
                                   QStringLiteral("The note \"%1\" was not posted (%2); its text is kept as a "
                                                  "draft:\n%3"))
                        .arg(title, AMessage, draft),
                    TMsgDlgType::mtWarning, host.Window);
            }
        },
        [this, run = ARun] {
            PostDone(run,
                     LoadLangString(QStringLiteral("Dialog"), QStringLiteral("NotePostBusyMsg"),
                                    QStringLiteral("The accounts are being reloaded. Please post again in a moment.")));
        });
}

void TNoteEditForm::SetPosting(bool APosting)
{
    // Everything that would change the note waits; leaving the window does not.
    for (QWidget *input : std::initializer_list<QWidget *>{AccountComboBox, NotebookComboBox, TagCheckListBox,
                                                           CreateDateTimePicker, MarkdownComboBox, FileListView})
        input->setEnabled(!APosting);
    TitleEdit->setReadOnly(APosting);
    ContentMemo->setReadOnly(APosting);
    for (QAction *action :
         {mnEditTagList, mnAddFile, mnAddFileFromClipboard, popFileAdd, popAddFileFromClipboard, popFileDel})
        action->setEnabled(!APosting);
    if (APosting) {
        TagCheckListBox->hide();
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
    setAcceptDrops(!APosting);
    TitleEditChange();
}

void TNoteEditForm::PostDone(const std::shared_ptr<TPostRun> &ARun, const QString &AMessage)
{
    if (ARun != FPost)
        return;
    FPost.reset();
    SetPosting(false);
    ShowStatus(FDraftProblem);
    if (!AMessage.isEmpty()) {
        // Everything stays: the texts, the files and the draft.
        emit PostFinished(AMessage);
        MessageDlgCenter(AMessage, TMsgDlgType::mtInformation, mbOK, this);
        return;
    }
    ResetModified();
    DeleteDraft();
    emit PostFinished(QString());
    if (ARun->CloseAfter) {
        FClosing = true;
        close();
    }
}

// ---- drafts ---------------------------------------------------------------------------------

TEditTextNoteData TNoteEditForm::EditData(const QString &ARawContent) const
{
    TEditTextNoteData data;
    data.userId = AccountComboBox->currentIndex() >= 0 ? AccountComboBox->currentData().toInt() : 0;
    data.title = TitleEdit->text();
    data.contentText = ARawContent;
    data.notebookGuid = SelectedNotebookGuid();
    data.tags = TagRichEdit->toPlainText();
    data.files = GetFileList();
    data.markdownIndex = MarkdownComboBox->currentIndex();
    return data;
}

std::optional<TDraftWriter::TJob> TNoteEditForm::DraftJob(const QString &ARawContent)
{
    if (FDraftTimer)
        FDraftTimer->stop();
    if (!FHost.Window)
        return std::nullopt;
    const QString dir = FHost.UnfinishedNoteDir();
    if (FUnfinishedFilename.isEmpty())
        FUnfinishedFilename = JoinPathParts(
            {dir, FormatDateTimeText(QStringLiteral("yyyymmddhhnnsszzz"), QDateTime::currentDateTime()) +
                      QStringLiteral(".json")});
    // The bytes are made on the thread that writes them.
    return TDraftWriter::TJob{FUnfinishedFilename, dir, [data = EditData(ARawContent)] {
                                  TEditTextNoteData record = data;
                                  record.contentText = ContentTextOf(std::move(record.contentText));
                                  return RecordToJsonText(record).toUtf8();
                              }};
}

QString TNoteEditForm::SaveDraft()
{
    const std::optional<TDraftWriter::TJob> job = DraftJob(RawContentText());
    if (!job)
        return {};
    // After the queued writes, so that none of them lands over this one.
    FDrafts->WaitIdle();
    const QString why = TDraftWriter::Write(*job);
    DraftWritten(why);
    return why.isEmpty() ? FUnfinishedFilename : QString();
}

void TNoteEditForm::QueueDraft()
{
    QueueDraft(RawContentText());
}

void TNoteEditForm::QueueDraft(const QString &ARawContent)
{
    if (std::optional<TDraftWriter::TJob> job = DraftJob(ARawContent))
        FDrafts->Queue(std::move(*job), this, [this](const QString &AWhy) { DraftWritten(AWhy); });
}

void TNoteEditForm::DraftWritten(const QString &AWhy)
{
    // The text stays in the window; the user learns that it is not kept on disk.
    if (!AWhy.isEmpty()) {
        FDraftProblem =
            Lang(QStringLiteral("DraftNotSaved"), QStringLiteral("The draft could not be saved: %1")).arg(AWhy);
        ShowStatus(FDraftProblem);
        return;
    }
    if (!FDraftProblem.isEmpty()) {
        FDraftProblem.clear();
        ShowStatus(QString());
    }
}

void TNoteEditForm::ShowStatus(const QString &AText)
{
    statusBar()->showMessage(AText);
    // A line wider than the window is read whole in its tip, as plain text.
    statusBar()->setToolTip(AText.isEmpty() ? QString() : Qt::convertFromPlainText(AText));
}

QString TNoteEditForm::StatusText() const
{
    return statusBar()->currentMessage();
}

void TNoteEditForm::TellDraftKept()
{
    // The draft was queued when the post started; whether it is on disk is known once the
    // writes have ended.
    FDrafts->WaitIdle();
    const bool kept = !FUnfinishedFilename.isEmpty() && QFileInfo(FUnfinishedFilename).isFile();
    const QString text =
        kept ? Lang(QStringLiteral("PostLeft"), QStringLiteral("The note was not posted; its text is kept as a draft:\n%1"))
                   .arg(FUnfinishedFilename)
             : Lang(QStringLiteral("PostLeftNoDraft"),
                    QStringLiteral("The note was not posted, and its text could not be kept as a draft in %1"))
                   .arg(FHost.UnfinishedNoteDir());
    ShowMessageCenter(text, kept ? TMsgDlgType::mtInformation : TMsgDlgType::mtWarning, FHost.Window);
}

void TNoteEditForm::DeleteDraft()
{
    if (FDraftTimer)
        FDraftTimer->stop();
    // A write still under way would bring the draft back.
    FDrafts->WaitIdle();
    if (!FUnfinishedFilename.isEmpty())
        DeleteFileForce(FUnfinishedFilename);
    FUnfinishedFilename.clear();
}

// ---- window position and choice ----------------------------------------------------------

void TNoteEditForm::LoadFormSettings()
{
    if (!FHost.Window)
        return;
    TIniFile ini(FHost.IniFilePath());
    const QString section = DesktopSizeSection(QStringLiteral("EditFormPos"));
    LoadWindowBounds(ini, section, this);
    MarkdownComboBox->setCurrentIndex(
        std::clamp(ini.ReadInteger(QStringLiteral("Editor"), QStringLiteral("Markdown"), 0), 0, 2));
    MarkdownComboBoxChange();
}

void TNoteEditForm::SaveFormSettings()
{
    if (!FHost.Window)
        return;
    TIniFile ini(FHost.IniFilePath());
    const QString section = DesktopSizeSection(QStringLiteral("EditFormPos"));
    if (!SaveWindowBounds(ini, section, this))
        FHost.WriteLogLine(QStringLiteral("error saving the editor's position: ") + FHost.IniFilePath());
    if (ini.SectionExists(QStringLiteral("EditFormPostion")))
        ini.EraseSection(QStringLiteral("EditFormPostion"));
    ini.WriteInteger(QStringLiteral("Editor"), QStringLiteral("Markdown"), MarkdownComboBox->currentIndex());
}

// ---- preview ---------------------------------------------------------------------------------

void TNoteEditForm::MarkdownPreview()
{
    const TMarkdownDialect dialect = MarkdownDialectOf(MarkdownComboBox->currentIndex());
    const std::shared_ptr<TTavroEvernote> account = SelectedAccount();
    if (!account || dialect == TMarkdownDialect::None || !FHost.Window)
        return;
    // Only the latest request counts: a conversion still running for an older one ends here.
    delete FPreviewConversion;
    const int serial = ++FPreviewSerial;
    const QString templateFile = account->HtmlTemplateFile();
    const QString dir =
        JoinPathParts({account->ContentCacheDir(), QStringLiteral("markdown-preview"), QStringLiteral("markdown-preview")});
    const QString dataDir = account->DataDir();
    FPreviewConversion = new TConversionProcess(FHost.Converter, this);
    // The preview shows what would be posted: the body reduced to ENML, so it runs no script.
    FPreviewConversion->Start(
        ContentTextOf(RawContentText()), dialect, TConversionPurpose::Preview,
        [this, serial, templateFile, dir, dataDir](const TConvertedContent &AContent) {
            FPreviewConversion->deleteLater();
            if (!AContent.Ok) {
                ShowStatus(AContent.Problem);
                return;
            }
            ShowStatus(FDraftProblem);
            ShowPreviewPage(serial, AContent.Body, templateFile, dir, dataDir);
        });
}

void TNoteEditForm::ShowPreviewPage(int ASerial, const QString &ABody, const QString &ATemplateFile, const QString &ADir,
                                    const QString &ADataDir)
{
    const QString file = JoinPathParts(
        {ADir, FormatDateTimeText(QStringLiteral("yyyymmddhhnnsszzz"), QDateTime::currentDateTime()) +
                   QStringLiteral(".html")});
    QPointer<TNoteEditForm> self(this);
    // Handed to the application, so that a page is deleted also when the editor has gone.
    StartHandOff(
        FHost.StartNoteMaking, qApp,
        [body = ABody, templateFile = ATemplateFile, dir = ADir, file](std::stop_token) {
            QString page;
            if (!LoadTextFromFile(templateFile, page))
                return QString();
            // The template's scripts as a note page has them, so the page looks like a posted note.
            page = RenderNoteHtml(page, body);
            QDir().mkpath(dir);
            const QString script = JoinPathParts({dir, QStringLiteral("note.js")});
            if (!QFileInfo::exists(script))
                SaveTextToFile(script, QString());
            return SaveTextToFile(file, page, false, TTextEncoding::Utf8) ? file : QString();
        },
        [self, serial = ASerial, dataDir = ADataDir](const QString &AFile) {
            // A newer request started meanwhile shows its own page.
            if (self && self->FPreviewSerial == serial && !AFile.isEmpty())
                ShowMarkdownPreview(AFile, dataDir, self);
            if (!AFile.isEmpty())
                DeleteFileForce(AFile);
        });
}

// ---- events ----------------------------------------------------------------------------------

void TNoteEditForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    TitleEdit->setFocus();
}

void TNoteEditForm::closeEvent(QCloseEvent *event)
{
    if (FPost) {
        // Leaving during a post: nothing more is sent, and the text stays in its draft. A
        // note already on its way may still arrive; the main window tells if it does not.
        const bool sending = FPost->Sending;
        delete FPost->Conversion;
        FPost.reset();
        SetPosting(false);
        if (!sending && FHost.Window)
            TellDraftKept();
        SaveFormSettings();
        event->accept();
        return;
    }
    if (!FClosing && IsModified()) {
        const int answer = AskToSave();
        if (answer == mrYes) {
            // Closes once the post has succeeded.
            PostNote(true);
            event->ignore();
            return;
        }
        if (answer != mrNo) {
            event->ignore();
            return;
        }
    }
    // The note is given up, and its draft with it: the user said No, or typed nothing (a
    // draft of a refused post holds only what the opener gave).
    DeleteDraft();
    SaveFormSettings();
    event->accept();
}

int TNoteEditForm::AskToSave()
{
    return MessageDlgCenter(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("NoteChangedSaveMsg"),
                                           QStringLiteral("The note has been changed. Do you want to save the note?")),
                            TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, this);
}

void TNoteEditForm::Discard()
{
    ResetModified();
    DeleteDraft();
}

namespace {

// An exit that waits for posts: the program ends once every one of them has gone.
struct TExitWait {
    int Posts = 0;
    bool Failed = false;
    // A later exit took its place: this one ends nothing any more.
    bool Replaced = false;
};

// The exit that waits now, if one does.
std::weak_ptr<TExitWait> &WaitingExit()
{
    static std::weak_ptr<TExitWait> waiting;
    return waiting;
}

} // namespace

bool AskEditorsBeforeExit(const std::function<void()> &AThenExit)
{
    // An exit asked for again replaces one that still waits, also when it is cancelled.
    if (const std::shared_ptr<TExitWait> earlier = WaitingExit().lock())
        earlier->Replaced = true;
    std::vector<QPointer<TNoteEditForm>> toPost;
    std::vector<QPointer<TNoteEditForm>> toDiscard;
    std::vector<QPointer<TNoteEditForm>> toWaitFor;
    // Every answer first: a Cancel anywhere leaves every editor as it was.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *editor = qobject_cast<TNoteEditForm *>(window);
        if (!editor)
            continue;
        // A post under way would be dropped by the end of the program: it is waited for.
        if (editor->IsPosting()) {
            toWaitFor.emplace_back(editor);
            continue;
        }
        if (!editor->isVisible())
            continue;
        // Nothing typed: a draft written for a refused post goes with the window.
        if (!editor->IsModified()) {
            toDiscard.emplace_back(editor);
            continue;
        }
        editor->raise();
        const int answer = editor->AskToSave();
        if (answer == mrYes)
            toPost.emplace_back(editor);
        else if (answer == mrNo)
            toDiscard.emplace_back(editor);
        else
            return false;
    }
    for (const QPointer<TNoteEditForm> &editor : toDiscard)
        if (editor)
            editor->Discard();
    if (toPost.empty() && toWaitFor.empty())
        return true;
    // The program ends once every post has gone; a failed or refused one ends the exit, and
    // its editor says why. Each editor is waited for once: a later post of its own ends
    // nothing.
    auto pending = std::make_shared<TExitWait>();
    WaitingExit() = pending;
    const auto waitFor = [&pending, &AThenExit](TNoteEditForm *AEditor) {
        ++pending->Posts;
        const QPointer<TNoteEditForm> editor(AEditor);
        return QObject::connect(
            AEditor, &TNoteEditForm::PostFinished, AEditor,
            [pending, AThenExit, editor](const QString &AMessage) {
                if (!AMessage.isEmpty()) {
                    pending->Failed = true;
                    if (editor && !pending->Replaced) {
                        editor->raise();
                        editor->activateWindow();
                    }
                }
                if (--pending->Posts == 0 && !pending->Failed && !pending->Replaced)
                    AThenExit();
            },
            Qt::SingleShotConnection);
    };
    for (const QPointer<TNoteEditForm> &editor : toWaitFor)
        if (editor)
            waitFor(editor);
    for (const QPointer<TNoteEditForm> &editor : toPost) {
        if (!editor)
            continue;
        const QMetaObject::Connection connection = waitFor(editor);
        if (!editor->PostNote(true)) {
            pending->Failed = true;
            QObject::disconnect(connection);
        }
    }
    return false;
}

bool TNoteEditForm::event(QEvent *AEvent)
{
    // Hovering a menu item sends its empty status tip, which would wipe what the status
    // line says (a draft problem, what the opener's names did not find).
    if (AEvent->type() == QEvent::StatusTip && static_cast<QStatusTipEvent *>(AEvent)->tip().isEmpty())
        return true;
    return QMainWindow::event(AEvent);
}

bool TNoteEditForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == TagRichEdit->viewport() && AEvent->type() == QEvent::MouseButtonPress) {
        // The tags wait while a post is under way.
        if (!FPost)
            ToggleTagList();
        return true;
    }
    if (AWatched == TagCheckListBox && AEvent->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        if (key->key() == Qt::Key_Escape) {
            TagCheckListBox->hide();
            TagRichEdit->setFocus();
            return true;
        }
        if (key->key() == Qt::Key_Space && TagCheckListBox->currentItem()) {
            QListWidgetItem *item = TagCheckListBox->currentItem();
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            return true;
        }
    }
    if (AWatched == ContentMemo && AEvent->type() == QEvent::FocusOut)
        ContentMemoExit();
    return QMainWindow::eventFilter(AWatched, AEvent);
}

// ---- opening ---------------------------------------------------------------------------------

TNoteEditForm *ShowNoteEditForm(const TNoteEditHost &AHost, const QString &ANotebookName, const QString &ATags,
                                qint64 AUserId, const QStringList &AFiles, const QString &ATitle,
                                const QString &AContent)
{
    if (!AHost.Window || AHost.EnabledAccountCount() <= 0)
        return nullptr;
    auto *form = new TNoteEditForm(AHost);
    form->DefaultNotebookName = ANotebookName;
    form->SetDefaultTags(ATags);
    form->DefaultUserId = AUserId;
    form->SetDefaultFiles(AFiles);
    form->SetTitle(ATitle);
    form->SetContent(AContent);
    form->FillAccounts();
    form->ResetModified();
    form->show();
    return form;
}
