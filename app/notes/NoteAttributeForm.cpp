#include "NoteAttributeForm.h"

#include "WindowPlacement.h"
#include "notes/NoteAttributes.h"
#include "notes/NoteResourceFile.h"

#include "evernote/EvernoteItem.h"
#include "foundation/CommonLib.h"
#include "widgets/Language.h"
#include "widgets/WindowHelpers.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QTreeWidget *MakeListView(QWidget *AParent, const char *AName, const QStringList &AColumns)
{
    auto *view = new QTreeWidget(AParent);
    view->setObjectName(QLatin1String(AName));
    view->setColumnCount(int(AColumns.size()));
    view->setHeaderLabels(AColumns);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->header()->setSectionsClickable(false);
    view->header()->setSectionsMovable(false);
    return view;
}

QWidget *MakePanel(QWidget *AParent, const char *AName, QLabel *&ALabel, const QString &ACaption, QTreeWidget *AList)
{
    auto *panel = new QWidget(AParent);
    panel->setObjectName(QLatin1String(AName));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    ALabel = new QLabel(ACaption, panel);
    ALabel->setBuddy(AList);
    AList->setParent(panel);
    layout->addWidget(ALabel);
    layout->addWidget(AList, 1);
    return panel;
}

void CopyToClipboard(const QString &AText)
{
    QGuiApplication::clipboard()->setText(AText);
}

} // namespace

TNoteAttributeForm::TNoteAttributeForm(QWidget *AOwner) : QWidget(AOwner, Qt::Window)
{
    setObjectName(QStringLiteral("NoteAttributeForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(662, 600);
    // On a small or highly scaled screen the window manager's frame must still fit.
    KeepFrameOnScreen(this);
    CreateControls();
    CreateMenus();
    // Esc or Ctrl+W close the window wherever the focus is in it.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto *action = new QAction(this);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, &QWidget::close);
        addAction(action);
    }
    TranslateForm(this, QStringLiteral("NoteAttributeForm"));

    ChooseSaveFile = [this](const QString &AProposed) {
        return QFileDialog::getSaveFileName(this, QString(), AProposed, QStringLiteral("All (*)"));
    };
    ShowFailure = [this](const QString &AText) {
        MessageDlgCenter(AText, TMsgDlgType::mtWarning, mbOK, this);
    };
}

void TNoteAttributeForm::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter);

    AttributeListView = MakeListView(this, "AttributeListView", {QStringLiteral("Key"), QStringLiteral("Value")});
    AttributeListView->setColumnWidth(0, 200);
    AttributeListView->header()->setStretchLastSection(true);
    QWidget *top = MakePanel(splitter, "AttributePanel", AttributeLabel, QStringLiteral("&Attributes:"),
                             AttributeListView);
    AttributeLabel->setObjectName(QStringLiteral("AttributeLabel"));

    ResourceListView = MakeListView(this, "ResourceListView",
                                    {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Size"),
                                     QStringLiteral("Guid"), QStringLiteral("Hash")});
    QHeaderView *header = ResourceListView->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ColName, QHeaderView::Stretch);
    ResourceListView->setColumnWidth(ColType, 110);
    ResourceListView->setColumnWidth(ColSize, 100);
    ResourceListView->setColumnWidth(ColGuid, 100);
    ResourceListView->setColumnWidth(ColHash, 100);
    ResourceListView->headerItem()->setTextAlignment(ColSize, Qt::AlignRight | Qt::AlignVCenter);
    QWidget *bottom = MakePanel(splitter, "ResourcePanel", ResourceLabel, QStringLiteral("&Resource:"),
                                ResourceListView);
    ResourceLabel->setObjectName(QStringLiteral("ResourceLabel"));

    splitter->addWidget(top);
    splitter->addWidget(bottom);
    splitter->setSizes({337, 600 - 337});
    splitter->setStretchFactor(1, 1);
}

void TNoteAttributeForm::CreateMenus()
{
    const auto add = [this](QMenu *AMenu, const char *AName, const QString &AText, auto ASlot) {
        QAction *action = AMenu->addAction(AText);
        action->setObjectName(QLatin1String(AName));
        connect(action, &QAction::triggered, this, ASlot);
        return action;
    };

    AttributesPopupMenu = new QMenu(this);
    AttributesPopupMenu->setObjectName(QStringLiteral("AttributesPopupMenu"));
    popAttrCopyValue = add(AttributesPopupMenu, "popAttrCopyValue", QStringLiteral("&Copy value"), [this] {
        if (QTreeWidgetItem *row = AttributeListView->currentItem(); row && row->isSelected())
            CopyToClipboard(row->text(1));
    });
    popAttrCopyAll = add(AttributesPopupMenu, "popAttrCopyAll", QStringLiteral("Copy &all"), [this] {
        QList<TNoteAttributeRow> rows;
        for (int i = 0; i < AttributeListView->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *row = AttributeListView->topLevelItem(i);
            rows.append({row->text(0), row->text(1)});
        }
        CopyToClipboard(AttributeCopyAllText(rows));
    });

    ResourcePopupMenu = new QMenu(this);
    ResourcePopupMenu->setObjectName(QStringLiteral("ResourcePopupMenu"));
    popResSaveAs = add(ResourcePopupMenu, "popResSaveAs", QStringLiteral("Save &as..."), [this] { SaveResourceAs(); });
    ResourcePopupMenu->addSeparator();
    popResCopyName = add(ResourcePopupMenu, "popResCopyName", QStringLiteral("Copy &name"),
                         [this] { CopyResourceColumn(ColName); });
    popResCopyType = add(ResourcePopupMenu, "popResCopyType", QStringLiteral("Copy &type"),
                         [this] { CopyResourceColumn(ColType); });
    popResCopySize = add(ResourcePopupMenu, "popResCopySize", QStringLiteral("Copy &size"),
                         [this] { CopyResourceColumn(ColSize); });
    popResCopyGuid = add(ResourcePopupMenu, "popResCopyGuid", QStringLiteral("Copy &guid"),
                         [this] { CopyResourceColumn(ColGuid); });
    popResCopyHash = add(ResourcePopupMenu, "popResCopyHash", QStringLiteral("Copy &hash"),
                         [this] { CopyResourceColumn(ColHash); });
    ResourcePopupMenu->addSeparator();
    popResCopy = add(ResourcePopupMenu, "popResCopy", QStringLiteral("&Copy line"), [this] {
        const QTreeWidgetItem *row = ResourceListView->currentItem();
        if (!row || !row->isSelected())
            return;
        TNoteResourceRow line;
        line.Name = row->text(ColName);
        line.Type = row->text(ColType);
        line.Size = row->text(ColSize);
        line.Guid = row->text(ColGuid);
        line.Hash = row->text(ColHash);
        CopyToClipboard(ResourceLineText(line));
    });

    connect(AttributeListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        AttributesPopupMenu->popup(AttributeListView->viewport()->mapToGlobal(APos));
    });
    connect(ResourceListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        ResourcePopupMenu->popup(ResourceListView->viewport()->mapToGlobal(APos));
    });
}

void TNoteAttributeForm::AddAttribute(const QString &AKey, const QString &AValue)
{
    auto *row = new QTreeWidgetItem(AttributeListView, {AKey, AValue});
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

void TNoteAttributeForm::AddAttribute(const QString &AKey, qint64 AValue)
{
    AddAttribute(AKey, QString::number(AValue));
}

void TNoteAttributeForm::LoadEvernoteItem(TTavroEvernoteItem &ANote)
{
    Guid = ANote.Guid();
    setWindowTitle(ANote.Title() + QLatin1Char('(') + ANote.Guid() + QLatin1Char(')'));
    AttributeListView->setUpdatesEnabled(false);
    AttributeListView->clear();
    for (const TNoteAttributeRow &row : NoteAttributeRows(ANote))
        AddAttribute(row.Key, row.Value);
    AttributeListView->setUpdatesEnabled(true);
}

void TNoteAttributeForm::LoadEvernoteResourceItem(const TTavroEvernoteItem &ANote)
{
    ResourceListView->setUpdatesEnabled(false);
    ResourceListView->clear();
    for (const TNoteResourceRow &resource : NoteResourceRows(ANote)) {
        auto *row = new QTreeWidgetItem(ResourceListView,
                                        {resource.Name, resource.Type, resource.Size, resource.Guid, resource.Hash});
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        row->setTextAlignment(ColSize, Qt::AlignRight | Qt::AlignVCenter);
        row->setData(ColName, CachePathRole, resource.CacheFilePath);
    }
    ResourceListView->setUpdatesEnabled(true);
}

void TNoteAttributeForm::CopyResourceColumn(int AColumn)
{
    if (const QTreeWidgetItem *row = ResourceListView->currentItem(); row && row->isSelected())
        CopyToClipboard(row->text(AColumn));
}

void TNoteAttributeForm::SaveResourceAs()
{
    const QTreeWidgetItem *row = ResourceListView->currentItem();
    if (!row || !row->isSelected())
        return;
    const QString cached = row->data(ColName, CachePathRole).toString();
    if (cached.isEmpty() || !QFileInfo(cached).isFile())
        return;
    if (FSaveDir.isEmpty())
        FSaveDir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The service's name never brings a folder part into the proposal.
    const QString shown = ResourceShownName(row->text(ColName), row->text(ColHash), row->text(ColType));
    const QString target = ChooseSaveFile(JoinPathParts({FSaveDir, shown}));
    if (target.isEmpty())
        return;
    FSaveDir = QFileInfo(target).absolutePath();
    // Saved as the note view saves it: the user's copy writable, a link in the cache refused.
    const bool saved = SaveResourceCopy(cached, target);
    if (!saved && ShowFailure)
        ShowFailure(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("ResourceSaveFailed"),
                                   QStringLiteral("The file could not be saved.")));
}

void TNoteAttributeForm::closeEvent(QCloseEvent *AEvent)
{
    // Freed later: until then a new request for the note gets a window of its own.
    Guid.clear();
    QWidget::closeEvent(AEvent);
}

TNoteAttributeForm *FindNoteAttributeForm(QWidget *AOwner, const TTavroEvernoteItem &ANote)
{
    if (!AOwner)
        return nullptr;
    const QList<TNoteAttributeForm *> forms =
        AOwner->findChildren<TNoteAttributeForm *>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = forms.crbegin(); it != forms.crend(); ++it)
        if (!(*it)->Guid.isEmpty() && (*it)->Guid == ANote.Guid())
            return *it;
    return nullptr;
}

TNoteAttributeForm *ShowNoteAttributeForm(TTavroEvernoteItem &ANote, QWidget *AOwner)
{
    TNoteAttributeForm *form = FindNoteAttributeForm(AOwner, ANote);
    if (!form)
        form = new TNoteAttributeForm(AOwner);
    form->show();
    form->raise();
    form->activateWindow();
    form->LoadEvernoteItem(ANote);
    form->LoadEvernoteResourceItem(ANote);
    if (form->windowState() & Qt::WindowMinimized)
        form->setWindowState((form->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    return form;
}
