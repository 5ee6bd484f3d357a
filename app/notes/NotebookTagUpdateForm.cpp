/*
 * Files one note into a notebook and a set of tags, working on a copy of the note item that the
 * dialog owns. The constructor records the notebook GUID and tag GUIDs the note carries;
 * LoadNotebooks and LoadTags then fill the widgets from the account's lists, and the Update button
 * is enabled only while the choice differs from that record. UpdateButtonClick builds one request
 * and hands it to the host's worker, which calls UpdateNotebookTags and SyncState off the main
 * thread and posts the result back. UpdateFinished either accepts the dialog or re-enables input
 * and reports the failure; while FUpdating is set, Cancel, Escape and closing the window are all
 * ignored.
 */
#include "NotebookTagUpdateForm.h"

#include "WindowPlacement.h"
#include "notes/NotebookTagChoice.h"

#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "foundation/Language.h"
#include "foundation/WindowHelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

TNotebookTagUpdateForm::TNotebookTagUpdateForm(std::shared_ptr<TTavroEvernoteItem> ANoteItem,
                                               TNotebookTagUpdateHost AHost, QWidget *AParent)
    : QDialog(AParent), FNoteItem(std::move(ANoteItem)), FHost(std::move(AHost))
{
    setObjectName(QStringLiteral("NotebookTagUpdateForm"));
    resize(468, 445);
    // On a small or highly scaled screen the window manager's frame must still fit.
    KeepFrameOnScreen(this);
    auto *layout = new QVBoxLayout(this);

    NotebookLabel = new QLabel(QStringLiteral("&Notebook:"), this);
    NotebookLabel->setObjectName(QStringLiteral("NotebookLabel"));
    NotebookComboBox = new QComboBox(this);
    NotebookComboBox->setObjectName(QStringLiteral("NotebookComboBox"));
    NotebookComboBox->setEditable(false);
    NotebookComboBox->setMaxVisibleItems(24);
    NotebookLabel->setBuddy(NotebookComboBox);

    TagLabel = new QLabel(QStringLiteral("&Tags:"), this);
    TagLabel->setObjectName(QStringLiteral("TagLabel"));
    TagTreeView = new QTreeWidget(this);
    TagTreeView->setObjectName(QStringLiteral("TagTreeView"));
    TagTreeView->setHeaderHidden(true);
    TagTreeView->setIndentation(19);
    TagTreeView->setUniformRowHeights(true);
    TagLabel->setBuddy(TagTreeView);

    UpdateButton = new QPushButton(QStringLiteral("&Update"), this);
    UpdateButton->setObjectName(QStringLiteral("UpdateButton"));
    UpdateButton->setDefault(true);
    // Starts disabled; ChoiceChanged enables it only once the notebook or the checked tags differ
    // from what the note carried.
    UpdateButton->setEnabled(false);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    layout->addWidget(NotebookLabel);
    layout->addWidget(NotebookComboBox);
    layout->addWidget(TagLabel);
    layout->addWidget(TagTreeView, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(UpdateButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);

    // Both the combo box and the tag tree feed ChoiceChanged; the Load methods block these signals
    // so that filling the widgets does not run it.
    connect(NotebookComboBox, &QComboBox::currentIndexChanged, this, &TNotebookTagUpdateForm::ChoiceChanged);
    connect(TagTreeView, &QTreeWidget::itemChanged, this, &TNotebookTagUpdateForm::ChoiceChanged);
    connect(UpdateButton, &QPushButton::clicked, this, &TNotebookTagUpdateForm::UpdateButtonClick);
    // Cancel goes through the overridden reject, which does nothing while an update is running.
    connect(CancelButton, &QPushButton::clicked, this, &TNotebookTagUpdateForm::reject);

    TranslateForm(this, QStringLiteral("NotebookTagUpdateForm"));

    // ShowFailure is a public std::function, so the default warning box can be replaced before an
    // update runs.
    ShowFailure = [](const QString &AText) { MessageDlgCenter(AText, TMsgDlgType::mtWarning, mbOK); };

    // Read once, before any worker uses the copy.
    setWindowTitle(FNoteItem->Title());
    // These GUIDs are the baseline for NotebookChanged, TagsChanged and the request, and nothing
    // refreshes them after construction.
    FNoteNotebookGuid = FNoteItem->NotebookGuid();
    for (const auto &tag : FNoteItem->TagList())
        FNoteTagGuids << tag->Guid();
}

TNotebookTagUpdateForm::~TNotebookTagUpdateForm() = default;

void TNotebookTagUpdateForm::LoadNotebooks()
{
    // Without the blocker, clear, addItems and setCurrentIndex would each call ChoiceChanged.
    const QSignalBlocker quiet(NotebookComboBox);
    NotebookComboBox->clear();
    const TNotebookChoice choice = NotebookChoices(FNoteItem->RootEvernote()->NotebookList(), FNoteNotebookGuid,
                                                   FNoteItem->NotebookName());
    NotebookComboBox->addItems(choice.Texts);
    // Entry i of the combo box names GUID i of this list, which is how SelectedNotebookGuid maps
    // the current index back to a GUID.
    FNotebookGuidList = choice.Guids;
    // With no notebooks, no entry is current, so SelectedNotebookGuid returns an empty string.
    NotebookComboBox->setCurrentIndex(choice.Texts.isEmpty() ? -1 : choice.Selected);
}

void TNotebookTagUpdateForm::LoadTags()
{
    // setCheckState in makeNode would otherwise emit itemChanged once for every node.
    const QSignalBlocker quiet(TagTreeView);
    TagTreeView->clear();
    FShownTagGuids.clear();
    const TGuidValueList &tags = FNoteItem->RootEvernote()->TagList();
    QList<TTagTreeEntry> entries;
    for (const auto &tag : tags)
        entries.append({tag->Guid(), TagParentGuid(*tag)});
    const QList<int> parents = TagTreeParents(entries);

    // One child list per tag, plus a final list for the top level. For example, parents {-1, 0, 0,
    // -1} give children[0] = {1, 2} and children[4] = {0, 3}.
    QList<QList<int>> children(parents.size() + 1); // the last one holds the top level
    for (int i = 0; i < parents.size(); ++i)
        children[parents[i] < 0 ? int(parents.size()) : parents[i]].append(i);

    // Creates the item under AParent, or at the top level when AParent is null. The item keeps the
    // tag's GUID in TagGuidRole, is checked when the note carries the tag, and takes the host's
    // colour when one is given.
    const auto makeNode = [&](int AIndex, QTreeWidgetItem *AParent) {
        const TGuidValue &tag = *tags[size_t(AIndex)];
        auto *node = AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(TagTreeView);
        node->setText(0, tag.Value());
        node->setData(0, TagGuidRole, tag.Guid());
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        node->setCheckState(0, FNoteTagGuids.contains(tag.Guid()) ? Qt::Checked : Qt::Unchecked);
        if (FHost.TagColor)
            if (const std::optional<QColor> color = FHost.TagColor(tag.Value()))
                node->setForeground(0, *color);
        FShownTagGuids << tag.Guid();
        return node;
    };
    // Parents first, each level in the list's order.
    std::vector<std::pair<int, QTreeWidgetItem *>> pending;
    // The loop above appends each index to exactly one child list, so each tag is created exactly
    // once.
    const QList<int> &top = children.last();
    // Children are pushed in reverse so that popping returns them in list order. With the example
    // above, 3 and 0 are pushed; popping 0 pushes 2 and 1; the creation order is then 0, 1, 2, 3,
    // and each parent item exists before its children.
    for (auto it = top.crbegin(); it != top.crend(); ++it)
        pending.emplace_back(*it, nullptr);
    while (!pending.empty()) {
        const auto [index, parent] = pending.back();
        pending.pop_back();
        QTreeWidgetItem *node = makeNode(index, parent);
        const QList<int> &below = children[index];
        for (auto it = below.crbegin(); it != below.crend(); ++it)
            pending.emplace_back(*it, node);
    }
    TagTreeView->expandAll();
}

QString TNotebookTagUpdateForm::SelectedNotebookGuid() const
{
    const int index = NotebookComboBox->currentIndex();
    // Any index outside the GUID list, including -1, gives an empty GUID.
    return index >= 0 && index < FNotebookGuidList.size() ? FNotebookGuidList[index] : QString();
}

bool TNotebookTagUpdateForm::NotebookChanged() const
{
    return ::NotebookChanged(SelectedNotebookGuid(), FNoteNotebookGuid);
}

bool TNotebookTagUpdateForm::TagsChanged() const
{
    return ::TagsChanged(CheckedTagGuids(), FNoteTagGuids);
}

QStringList TNotebookTagUpdateForm::CheckedTagGuids() const
{
    QStringList checked;
    // The iterator visits checked items in tree order, and prepend reverses that order;
    // TagsChanged compares the lists as sets, so the order does not matter there.
    for (QTreeWidgetItemIterator it(TagTreeView, QTreeWidgetItemIterator::Checked); *it; ++it)
        checked.prepend((*it)->data(0, TagGuidRole).toString());
    return checked;
}

void TNotebookTagUpdateForm::ChoiceChanged()
{
    // While an update runs, the button stays disabled whatever changes.
    if (!FUpdating)
        UpdateButton->setEnabled(NotebookChanged() || TagsChanged());
}

void TNotebookTagUpdateForm::SetInputEnabled(bool AEnabled)
{
    for (QWidget *control : std::initializer_list<QWidget *>{NotebookComboBox, TagTreeView, UpdateButton, CancelButton})
        control->setEnabled(AEnabled);
    // All four controls were just enabled, so the Update button's state must be worked out again
    // from the current choice.
    if (AEnabled)
        ChoiceChanged();
}

void TNotebookTagUpdateForm::UpdateButtonClick()
{
    // Ignores a second click during an update, and a click when nothing differs.
    if (FUpdating || !(NotebookChanged() || TagsChanged()))
        return;
    const TNotebookTagRequest request =
        NotebookTagRequest(SelectedNotebookGuid(), FNoteNotebookGuid, CheckedTagGuids(), FNoteTagGuids);
    FUpdating = true;
    SetInputEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // The worker may finish after the dialog is gone; the posted callback tests this pointer
    // before touching the dialog.
    const QPointer<TNotebookTagUpdateForm> self(this);
    // The note copy and the account are captured by shared pointer, so they live until the update
    // ends. The request and the shown tag GUIDs are captured by value.
    auto work = [self, note = FNoteItem, account = FHost.Account, request,
                 shown = FShownTagGuids](std::stop_token) mutable {
        bool ok = false;
        try {
            ok = note->UpdateNotebookTags(request.NotebookGuid, request.TagGuids, shown);
            if (ok) {
                // Drops the cached search pages of older update counts.
                bool updated = false;
                note->RootEvernote()->SyncState(updated);
            }
        } catch (const std::exception &) {
            ok = false;
        }
        // The copy and the account move along, so they are let go on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, ok, note = std::move(note), account = std::move(account)] {
                if (self)
                    self->UpdateFinished(ok);
            },
            Qt::QueuedConnection);
    };
    // When there is no worker starter, or the starter refuses, the update fails at once:
    // UpdateFinished restores the cursor and re-enables input.
    if (!FHost.StartWorker || !FHost.StartWorker(std::move(work)))
        UpdateFinished(false);
}

void TNotebookTagUpdateForm::UpdateFinished(bool AOk)
{
    // Cleared first, because ChoiceChanged, reached through SetInputEnabled, returns early while
    // the flag is set.
    FUpdating = false;
    // Pairs with the single setOverrideCursor in UpdateButtonClick, which every path to this
    // method has passed.
    QApplication::restoreOverrideCursor();
    if (AOk) {
        // Set before accept, so that ShowNotebookTagUpdateForm reads true once exec returns.
        UpdateResult = true;
        accept();
        emit UpdateDone(true);
        return;
    }
    SetInputEnabled(true);
    if (ShowFailure)
        ShowFailure(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("NoteUpdateFailed"),
                                   QStringLiteral("Note update failed.")));
    emit UpdateDone(false);
}

void TNotebookTagUpdateForm::reject()
{
    // Reached by both the Cancel button and the Escape key.
    if (!FUpdating)
        QDialog::reject();
}

void TNotebookTagUpdateForm::closeEvent(QCloseEvent *AEvent)
{
    if (FUpdating) {
        // Ignoring the event keeps the window open until the update's result arrives.
        AEvent->ignore();
        return;
    }
    QDialog::closeEvent(AEvent);
}

// Builds a new item on the same account and linked notebook, from the full Note when the source
// has one loaded, else from its metadata.
std::shared_ptr<TTavroEvernoteItem> CopyNoteItem(const TTavroEvernoteItem &ANoteItem)
{
    if (ANoteItem.Note())
        return std::make_shared<TTavroEvernoteItem>(ANoteItem.RootEvernote(), ANoteItem.Note(),
                                                    ANoteItem.LinkedNotebook());
    return std::make_shared<TTavroEvernoteItem>(ANoteItem.RootEvernote(), ANoteItem.NoteMetadata(),
                                                ANoteItem.LinkedNotebook());
}

bool ShowNotebookTagUpdateForm(const TTavroEvernoteItem &ANoteItem, TNotebookTagUpdateHost AHost, QWidget *AOwner)
{
    // The form can be destroyed while exec runs its event loop; the QPointer then becomes null
    // instead of dangling.
    QPointer<TNotebookTagUpdateForm> form = new TNotebookTagUpdateForm(CopyNoteItem(ANoteItem), std::move(AHost),
                                                                       AOwner);
    // Both Load methods read the GUIDs the constructor recorded, so they must run after
    // construction and before exec.
    form->LoadNotebooks();
    form->LoadTags();
    if (AOwner)
        CenterFormOnForm(form, AOwner);
    form->exec();
    // A form destroyed during exec counts as not updated.
    const bool result = form && form->UpdateResult;
    delete form;
    return result;
}
