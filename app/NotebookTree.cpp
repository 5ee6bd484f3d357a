/*
 * Shows each account as a tree of notebooks, stacks, linked notebooks, tags and trash, built in
 * steps so the event loop keeps running. CreateRootNode clears the tree and walks the host's
 * accounts one at a time: a worker signs in and fetches the lists, timed BuildStep calls add the
 * nodes, and FinishBuild restores the saved expansion. FGeneration ties every queued step and
 * worker answer to one build, and CancelBuild or a new build raises it so stale ones drop
 * themselves. Note counts come from a worker and ApplyNoteCount writes them into captions;
 * expansion is saved to one file per account.
 */
#include "NotebookTree.h"

#include "HandOff.h"
#include "NotebookImages.h"
#include "TreeNodeData.h"
#include "evernote/Evernote.h"
#include "evernote/LinkedNotebook.h"
#include "foundation/CommonLib.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace edam = evernote::edam;
using namespace notebookimages;

namespace {

// Holds the tree's painting during one insertion that runs without returning to the
// event loop; between the build's steps the tree paints as usual.
class TPaintPause {
public:
    // Remembers the widget's earlier setting so the destructor restores that rather than true; a
    // pause nested inside another leaves painting off until the outer one ends.
    explicit TPaintPause(QWidget *AWidget) : FWidget(AWidget), FWasEnabled(AWidget->updatesEnabled())
    {
        FWidget->setUpdatesEnabled(false);
    }
    ~TPaintPause() { FWidget->setUpdatesEnabled(FWasEnabled); }
    TPaintPause(const TPaintPause &) = delete;
    TPaintPause &operator=(const TPaintPause &) = delete;

private:
    QWidget *const FWidget;
    const bool FWasEnabled;
};

// The node data types; NodeKey, FindFavoriteNode and ApplyNoteCount choose what to do by comparing
// a node's DataType with these.
const QString kNotebookRoot = QStringLiteral("NotebookRoot");
const QString kLinkedNotebookRoot = QStringLiteral("LinkedNotebookRoot");
const QString kTagRoot = QStringLiteral("TagRoot");
const QString kTrashRoot = QStringLiteral("TrashRoot");
const QString kStack = QStringLiteral("Stack");
const QString kNotebook = QStringLiteral("Notebook");
const QString kLinkedNotebook = QStringLiteral("LinkedNotebook");
const QString kLinkedNotebookTag = QStringLiteral("LinkedNotebookTag");
const QString kTag = QStringLiteral("Tag");

// Appends the count for AGuid, as in "Work (12)", or returns AValue unchanged when the map has no
// entry for it.
QString CountCaption(const QString &AValue, const std::map<std::string, int32_t> &ACounts, const QString &AGuid)
{
    const auto it = ACounts.find(AGuid.toStdString());
    return it == ACounts.end() ? AValue : AValue + QStringLiteral(" (") + QString::number(it->second) + u')';
}

// Collects ANode and its descendants, each parent before its children; callers walk this flat list
// instead of recursing.
void PreOrder(QTreeWidgetItem *ANode, std::vector<QTreeWidgetItem *> &AOut)
{
    AOut.push_back(ANode);
    for (int i = 0; i < ANode->childCount(); ++i)
        PreOrder(ANode->child(i), AOut);
}

// Sorts each level by CompareCaptions. The stable sort keeps captions that compare equal, such as
// "ab" and "AB", in their insertion order. Children are taken out and put back with one call each.
void SortChildren(QTreeWidgetItem *ANode)
{
    QList<QTreeWidgetItem *> children = ANode->takeChildren();
    std::stable_sort(children.begin(), children.end(), [](const QTreeWidgetItem *a, const QTreeWidgetItem *b) {
        return TNotebookTreeView::CompareCaptions(a->text(0), b->text(0)) < 0;
    });
    ANode->addChildren(children);
    for (QTreeWidgetItem *child : children)
        SortChildren(child);
}

// Records expanded nodes only and does not look below a collapsed one, so that node's descendants
// come back collapsed on load.
void CollectTreeExpand(const QTreeWidgetItem *ANode, QStringList &AKeys)
{
    if (!ANode->isExpanded())
        return;
    const QString key = TNotebookTreeView::NodeKey(ANode);
    if (!key.isEmpty())
        AKeys.append(key);
    for (int i = 0; i < ANode->childCount(); ++i)
        CollectTreeExpand(ANode->child(i), AKeys);
}

// Each node with a key is set expanded exactly when its lower-cased key is in AKeys, so a node
// missing from the file collapses; nodes without a key are left as they are.
void ApplyTreeExpand(QTreeWidgetItem *ANode, const QSet<QString> &AKeys)
{
    const QString key = TNotebookTreeView::NodeKey(ANode);
    if (!key.isEmpty())
        ANode->setExpanded(AKeys.contains(key.toLower()));
    for (int i = 0; i < ANode->childCount(); ++i)
        ApplyTreeExpand(ANode->child(i), AKeys);
}

} // namespace

// A node of the tree. It owns its item; an account root only refers to its account,
// which the window's account list owns.
class TNotebookTreeItem : public QTreeWidgetItem {
public:
    // The icon is looked up by index with value(), which yields an empty icon for an index outside
    // the list.
    TNotebookTreeItem(const QString &ACaption, int AImage, std::unique_ptr<TGuidValue> AGuidValue = nullptr)
        : QTreeWidgetItem(QTreeWidgetItem::UserType)
        , GuidValue(std::move(AGuidValue))
    {
        setText(0, ACaption);
        setIcon(0, VirtualNotebookImageList().value(AImage));
        // The search reads a node's item through its data role.
        if (GuidValue)
            treenode::SetGuidValue(this, GuidValue.get());
    }

    // Held weakly, so once the account has been released AccountOf answers null for this root.
    void SetAccount(const std::shared_ptr<TTavroEvernote> &AAccount)
    {
        Account = AAccount;
        treenode::SetAccount(this, AAccount.get());
    }

    // Tag and linked-notebook tag nodes use the host's colour for their name as the text colour,
    // drawn over the palette's base. Other nodes, and tags without a colour, use the stored roles.
    QVariant data(int column, int role) const override
    {
        if (column == 0 && (role == Qt::ForegroundRole || role == Qt::BackgroundRole) && GuidValue
            && (GuidValue->DataType() == kTag || GuidValue->DataType() == kLinkedNotebookTag)) {
            if (const auto *tree = qobject_cast<const TNotebookTreeView *>(treeWidget())) {
                if (const auto color = tree->TagColor(GuidValue->Value()))
                    return role == Qt::ForegroundRole ? QBrush(*color) : QBrush(tree->palette().color(QPalette::Base));
            }
        }
        return QTreeWidgetItem::data(column, role);
    }

    // Null for account roots, the all-notes row and failed sign-in rows.
    std::unique_ptr<TGuidValue> GuidValue;
    std::weak_ptr<TTavroEvernote> Account;
};

TNotebookTreeView::TNotebookTreeView(QWidget *parent)
    : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("NotebookTreeView"));
    setHeaderHidden(true);
    setColumnCount(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIndentation(19);
    setMinimumWidth(160);
    setSelectionMode(QAbstractItemView::SingleSelection);
    KeepSelectionColours();

    // A one-shot timer that each change of the current item restarts, so moving quickly through
    // the tree asks for a single search, 300 ms after the last move.
    FChangeTimer = new QTimer(this);
    FChangeTimer->setSingleShot(true);
    FChangeTimer->setInterval(300);
    connect(FChangeTimer, &QTimer::timeout, this, [this] {
        if (currentItem())
            emit NodeSearchRequested();
    });
    connect(this, &QTreeWidget::currentItemChanged, FChangeTimer, qOverload<>(&QTimer::start));
}

TNotebookTreeView::~TNotebookTreeView()
{
    CancelBuild();
}

void TNotebookTreeView::KeepSelectionColours()
{
    // The selection stays visible when the tree loses the focus. Set again on every
    // palette change: the colours set here would otherwise keep the old style's.
    QPalette pal = palette();
    const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
    const QColor highlightedText = pal.color(QPalette::Active, QPalette::HighlightedText);
    // Returning early when both inactive colours already match stops the loop in which setPalette
    // sends a palette change back into changeEvent.
    if (pal.color(QPalette::Inactive, QPalette::Highlight) == highlight
        && pal.color(QPalette::Inactive, QPalette::HighlightedText) == highlightedText)
        return;
    pal.setColor(QPalette::Inactive, QPalette::Highlight, highlight);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, highlightedText);
    setPalette(pal);
}

void TNotebookTreeView::changeEvent(QEvent *event)
{
    QTreeWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        KeepSelectionColours();
}

// Sets the wait before NodeSearchRequested; ChangeNow skips the wait.
void TNotebookTreeView::SetChangeDelay(std::chrono::milliseconds ADelay)
{
    FChangeTimer->setInterval(int(ADelay.count()));
}

// Emits at once for the current item and stops the pending timeout, so the search is not asked for
// twice.
void TNotebookTreeView::ChangeNow()
{
    FChangeTimer->stop();
    if (currentItem())
        emit NodeSearchRequested();
}

// The host callbacks are optional: without one, status text is dropped, captions are the defaults
// and tags have no colour.
void TNotebookTreeView::StatusInfo(const QString &AText, int ASec, int APanel) const
{
    if (FHost.StatusInfo)
        FHost.StatusInfo(AText, ASec, APanel);
}

TNotebookTreeCaptions TNotebookTreeView::Captions() const
{
    return FHost.Captions ? FHost.Captions() : TNotebookTreeCaptions();
}

std::optional<QColor> TNotebookTreeView::TagColor(const QString &AName) const
{
    return FHost.TagColor ? FHost.TagColor(AName) : std::nullopt;
}

// ---- node data ----------------------------------------------------------------

TGuidValue *TNotebookTreeView::GuidValueOf(const QTreeWidgetItem *ANode)
{
    // Items of any other class give null through the dynamic_cast.
    const auto *node = dynamic_cast<const TNotebookTreeItem *>(ANode);
    return node ? node->GuidValue.get() : nullptr;
}

std::shared_ptr<TTavroEvernote> TNotebookTreeView::AccountOf(const QTreeWidgetItem *ANode)
{
    const auto *node = dynamic_cast<const TNotebookTreeItem *>(ANode);
    return node ? node->Account.lock() : nullptr;
}

// Keys identify a node across builds. Every account root gets "root", since each account has its
// own file. Stacks get "Stack", a tab and the stack name; other nodes get their data type, a tab
// and their guid; nodes without a value get no key.
QString TNotebookTreeView::NodeKey(const QTreeWidgetItem *ANode)
{
    if (AccountOf(ANode))
        return QStringLiteral("root");
    const TGuidValue *value = GuidValueOf(ANode);
    if (!value)
        return {};
    if (value->DataType() == kStack)
        return kStack + u'\t' + value->Stack();
    return value->DataType() + u'\t' + value->Guid();
}

// Case-insensitive for ASCII letters only, by folding a to z to upper case; when one caption is a
// prefix of the other, the shorter comes first. "apple" against "Banana" compares 'A' with 'B' and
// gives -1, and "Note" against "note2" gives -1.
int TNotebookTreeView::CompareCaptions(const QString &A, const QString &B)
{
    const auto fold = [](QChar c) { return (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c; };
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t a = fold(A[i]).unicode();
        const char16_t b = fold(B[i]).unicode();
        if (a != b)
            return a < b ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// ---- build --------------------------------------------------------------------

bool TNotebookTreeView::CreateRootNode()
{
    // A second call while a build is running is refused, and the caller learns this from the false
    // return.
    if (FBuilding)
        return false;
    FBuilding = true;
    // Raising the generation makes the queued steps and worker answers of any earlier build drop
    // themselves.
    ++FGeneration;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FCursorSet = true;

    FChangeTimer->stop();
    setUpdatesEnabled(false);
    clear();
    setUpdatesEnabled(true);
    if (FHost.CloseAllFrame)
        FHost.CloseAllFrame();

    FBuildAccounts = FHost.Accounts ? FHost.Accounts() : std::vector<std::shared_ptr<TTavroEvernote>>();
    FBuildIndex = 0;
    FSignedIn = 0;
    // Runs once the calling event has returned.
    BuildStep(std::chrono::milliseconds(0), [this] { BuildAccount(); });
    return true;
}

void TNotebookTreeView::CancelBuild()
{
    if (!FBuilding)
        return;
    ++FGeneration;
    EndBuild();
}

void TNotebookTreeView::BuildStep(std::chrono::milliseconds ADelay, std::function<void()> AStep)
{
    // The step runs only while the build is still running and no CancelBuild or new build has
    // raised the generation in the meantime.
    const quint64 generation = FGeneration;
    QTimer::singleShot(ADelay, this, [this, generation, step = std::move(AStep)] {
        if (FBuilding && generation == FGeneration)
            step();
    });
}

void TNotebookTreeView::BuildAccount()
{
    // Each account's callback raises FBuildIndex and calls back here, so accounts are built one
    // after another; past the last one the build finishes.
    if (FBuildIndex >= FBuildAccounts.size()) {
        FinishBuild();
        return;
    }
    const std::shared_ptr<TTavroEvernote> account = FBuildAccounts[FBuildIndex];
    const auto analysis = account->TokenAnalysis();
    // The status head reads like "[2/3] user/shard", built from the token's user id and shard.
    const QString head = QStringLiteral("[%1/%2] %3/%4")
                             .arg(FBuildIndex + 1)
                             .arg(FBuildAccounts.size())
                             .arg(analysis->UserId(), analysis->Shard());
    StatusInfo(head + QStringLiteral(" auth..."), 0, 0);
    CreateAccountNode(account, [this, head](bool AOk) {
        if (AOk) {
            ++FSignedIn;
            StatusInfo(head + QStringLiteral(" done."), 3, 0);
        } else {
            StatusInfo(head + QStringLiteral("  failed."), 4, 0);
        }
        ++FBuildIndex;
        BuildAccount();
    });
}

void TNotebookTreeView::CreateAccountNode(std::shared_ptr<TTavroEvernote> AAccount, std::function<void(bool)> ADone)
{
    StatusInfo(QStringLiteral("Authentication..."), 0, 2);

    const quint64 generation = FGeneration;
    // On success the subtree is added in further steps before ADone(true). On failure a plain row
    // without an account takes the account's place, so saving, loading and counting skip it.
    auto finish = [this, AAccount, ADone](bool AOk) {
        if (AOk) {
            AddAccountSubtree(AAccount, [this, ADone] {
                StatusInfo(QString(), 0, 2);
                ADone(true);
            });
            return;
        }
        // The user id and shard of the token, since the service named none.
        const TTavroTokenAnalysis analysis(QStringLiteral("oauth_token=") + AAccount->Token());
        addTopLevelItem(new TNotebookTreeItem(
            QStringLiteral("Auth failed.(%1/%2)").arg(analysis.UserId(), analysis.Shard()), LoginUser));
        StatusInfo(QString(), 0, 2);
        ADone(false);
    };

    // The sign-in and the first fetch of the lists make service calls: a worker makes
    // them, the main thread goes on when they are done.
    auto work = [AAccount](std::stop_token AStop) {
        // Runs on the worker. A stop request after sign-in skips fetching the lists but still
        // reports the sign-in result.
        bool ok = AAccount->Authentication(true);
        if (ok && !AStop.stop_requested()) {
            AAccount->NotebookList();
            AAccount->LinkedNotebookList();
            AAccount->TagList();
        }
        return ok;
    };
    StartHandOff(
        FHost.StartWorker, this, std::move(work),
        [this, generation, finish](bool AOk) {
            // An answer that arrives after a cancel or a rebuild finds a different generation and
            // is ignored.
            if (FBuilding && FGeneration == generation)
                finish(AOk);
        },
        [this] {
            // The window is letting its accounts go: the build ends here.
            StatusInfo(QString(), 0, 2);
            CancelBuild();
        });
}

void TNotebookTreeView::AddAccountSubtree(const std::shared_ptr<TTavroEvernote> &AAccount, std::function<void()> ADone)
{
    auto *root = new TNotebookTreeItem(AAccount->Username(), LoginUser);
    root->SetAccount(AAccount);
    // Stored so that FindAccountNode can find this root by user id.
    root->setData(0, AccountUserIdRole, qint64(AAccount->UserId()));
    addTopLevelItem(root);

    // A step goes on only while its account root is still in the tree.
    const auto alive = [this, root] { return indexOfTopLevelItem(root) >= 0; };
    // Raw pointer for the list calls; AAccount itself is captured by the stages, which keeps the
    // account alive until they run.
    TTavroEvernote *account = AAccount.get();

    // The last stage, reached from the linked-notebook step or straight from the notebook step. It
    // adds the tag and trash roots, selects the first top-level row and, if the host wants counts,
    // starts counting this account.
    auto tagStage = [this, alive, account, root, AAccount, ADone] {
        StatusInfo(QStringLiteral("Load... Tag"), 0, 2);
        BuildStep(FBuildPause, [this, alive, account, root, AAccount, ADone] {
            if (!alive())
                return CancelBuild();
            {
                const TPaintPause pause(this);
                // The tags are placed under their root before it joins the tree, so
                // the tree takes them in as one row.
                auto *tagRoot = new TNotebookTreeItem(
                    Captions().TagRoot, SmartTag, std::make_unique<TGuidValue>(account, kTagRoot, QString(), QString()));
                AddTags(*account, tagRoot);
                root->addChild(tagRoot);
                const QString trash = Captions().Trash;
                root->addChild(new TNotebookTreeItem(
                    trash, Delete, std::make_unique<TGuidValue>(account, kTrashRoot, QString(), trash)));
            }
            // Changing the current row fires currentItemChanged, which starts the search timer.
            if (topLevelItemCount() > 0)
                setCurrentItem(topLevelItem(0));
            if (FHost.ShowCount && FHost.ShowCount())
                UpdateAccountNoteCount(AAccount, false);
            ADone();
        });
    };

    StatusInfo(QStringLiteral("Load... Notebook"), 0, 2);
    // First stage: the notebooks under the account root, then the linked-notebook root when that
    // list is not empty.
    BuildStep(FBuildPause, [this, alive, account, root, tagStage] {
        if (!alive())
            return CancelBuild();
        {
            const TPaintPause pause(this);
            AddNotebooks(*account, root);
        }
        StatusInfo(QStringLiteral("Load... Linked Notebook"), 0, 2);
        // An account without linked notebooks gets no linked-notebook root.
        if (account->LinkedNotebookList().empty())
            return tagStage();
        auto *linkedRoot =
            new TNotebookTreeItem(Captions().LinkedNotebookRoot, LogPopulation,
                                  std::make_unique<TGuidValue>(account, kLinkedNotebookRoot, QString(), QString()));
        root->addChild(linkedRoot);
        BuildStep(FBuildPause, [this, alive, account, linkedRoot, tagStage] {
            if (!alive())
                return CancelBuild();
            {
                const TPaintPause pause(this);
                AddLinkedNotebooks(*account, linkedRoot);
            }
            tagStage();
        });
    });
}

void TNotebookTreeView::AddNotebooks(TTavroEvernote &AAccount, QTreeWidgetItem *AAccountRoot)
{
    // Built and sorted off the tree and inserted at once: a tree that is told of every
    // row on its own takes too long over thousands of notebooks.
    auto *notebookRoot = new TNotebookTreeItem(
        Captions().NotebookRoot, Log, std::make_unique<TGuidValue>(&AAccount, kNotebookRoot, QString(), QString()));

    // Only stack nodes count: a notebook named like a stack is no stack. A stack's node
    // is made once, so it is the one node of its caption among them.
    QHash<QString, QTreeWidgetItem *> stacks;
    // Notebooks with an empty stack go straight under the root. The rest go under one stack node
    // per distinct stack name, and the hash compares those names case-sensitively.
    for (const auto &item : AAccount.NotebookList()) {
        QTreeWidgetItem *parent = notebookRoot;
        const QString stack = item->Stack();
        if (!stack.isEmpty()) {
            QTreeWidgetItem *&stackNode = stacks[stack];
            if (!stackNode) {
                stackNode = new TNotebookTreeItem(stack, Library,
                                                  std::make_unique<TGuidValue>(&AAccount, kStack, QString(), stack));
                notebookRoot->addChild(stackNode);
            }
            parent = stackNode;
        }
        parent->addChild(new TNotebookTreeItem(item->Value(), Log, item->Clone()));
    }
    // Stacks and loose notebooks are sorted together by caption, and then each stack's notebooks
    // are sorted.
    SortChildren(notebookRoot);
    AAccountRoot->addChild(notebookRoot);
}

// Linked notebooks keep the list's order without sorting, each with its own tags as children; the
// whole level is added in one call.
void TNotebookTreeView::AddLinkedNotebooks(TTavroEvernote &AAccount, QTreeWidgetItem *ARoot)
{
    QList<QTreeWidgetItem *> nodes;
    for (const auto &item : AAccount.LinkedNotebookList()) {
        auto *node = new TNotebookTreeItem(item->Value(), LogPopulation, item->Clone());
        if (const auto linked = item->DataAs<ITavroLinkedNotebook>()) {
            for (const auto &tag : linked->TagList())
                node->addChild(new TNotebookTreeItem(tag->Value(), SmartTag, tag->Clone()));
        }
        nodes.append(node);
    }
    ARoot->addChildren(nodes);
}

void TNotebookTreeView::AddTags(TTavroEvernote &AAccount, QTreeWidgetItem *ARoot)
{
    // Tags form a forest through parentGuid; a repeated guid maps to the first tag that has it.
    const TGuidValueList &tags = AAccount.TagList();
    const size_t n = tags.size();
    std::map<QString, size_t> indexOf;
    std::vector<QString> parentOf(n);
    for (size_t i = 0; i < n; ++i) {
        indexOf.emplace(tags[i]->Guid(), i);
        if (const auto record = tags[i]->DataAs<edam::Tag>(); record && record->__isset.parentGuid)
            parentOf[i] = QString::fromStdString(record->parentGuid);
    }

    // A tag is shown only when its chain of parents ends at a tag without a parent;
    // a missing parent, a self-parent or a cycle hides it and everything below it.
    enum TState : quint8 { Unknown, Visiting, Shown, Hidden };
    std::vector<TState> state(n, Unknown);
    // Worked case: A has no parent, B's parent is A, C names a guid not in the list, and D is its
    // own parent. A is Shown, and B reaches A and is Shown too. C stops at the missing parent and
    // is Hidden; D is met again while Visiting, a cycle, and is Hidden. Every tag on a walk's path
    // takes that walk's result.
    for (size_t start = 0; start < n; ++start) {
        std::vector<size_t> path;
        size_t cur = start;
        TState result = Hidden;
        for (;;) {
            // Reaching a tag whose state is already decided ends the walk, and that state is
            // copied to the whole path.
            if (state[cur] == Shown || state[cur] == Hidden) {
                result = state[cur];
                break;
            }
            if (state[cur] == Visiting)
                break; // a cycle
            state[cur] = Visiting;
            path.push_back(cur);
            if (parentOf[cur].isEmpty()) {
                result = Shown;
                break;
            }
            const auto it = indexOf.find(parentOf[cur]);
            if (it == indexOf.end())
                break;
            cur = it->second;
        }
        for (size_t i : path)
            state[i] = result;
    }

    // A shown tag's parent is itself shown, since the walk used the same indexOf look-up, so the
    // parent node fetched below is never null.
    std::vector<TNotebookTreeItem *> nodes(n, nullptr);
    for (size_t i = 0; i < n; ++i)
        if (state[i] == Shown)
            nodes[i] = new TNotebookTreeItem(tags[i]->Value(), SmartTag, tags[i]->Clone());
    for (size_t i = 0; i < n; ++i) {
        if (!nodes[i])
            continue;
        QTreeWidgetItem *parent = parentOf[i].isEmpty() ? ARoot : nodes[indexOf.at(parentOf[i])];
        parent->addChild(nodes[i]);
    }
}

void TNotebookTreeView::FinishBuild()
{
    // The all-notes row appears only when more than one account signed in, and it goes above the
    // account roots.
    if (FSignedIn > 1)
        insertTopLevelItem(0, new TNotebookTreeItem(Captions().AllNote, LoginUser));
    setUpdatesEnabled(false);
    // Expansion is loaded once the whole tree exists, since a saved key can name a node from any
    // stage.
    LoadTreeExpand();
    setUpdatesEnabled(true);
    scrollToTop();
    EndBuild();
}

// Shared by finish and cancel: both clear the account list, turn painting back on, restore the
// cursor once and emit BuildFinished.
void TNotebookTreeView::EndBuild()
{
    FBuilding = false;
    FBuildAccounts.clear();
    setUpdatesEnabled(true);
    if (FCursorSet) {
        FCursorSet = false;
        QApplication::restoreOverrideCursor();
    }
    emit BuildFinished();
}

// ---- expansion state ----------------------------------------------------------

QString TNotebookTreeView::TreeExpandFilePath(const TTavroEvernote &AAccount) const
{
    // Only a shard of "s" and 1 to 9 digits, together with a positive user id, makes a file name.
    // For example, shard "s12" and user 345 give "tree-expand-s12-345.data" in the preference
    // folder; otherwise no file is used.
    static const QRegularExpression shardPattern(QStringLiteral("^s[0-9]{1,9}$"));
    const QString shard = AAccount.Shard();
    const qint32 userId = AAccount.UserId();
    if (!shardPattern.match(shard).hasMatch() || userId <= 0 || !FHost.PreferenceDirectory)
        return {};
    return JoinPathParts({FHost.PreferenceDirectory(),
                          QStringLiteral("tree-expand-") + shard + u'-' + QString::number(userId) + QStringLiteral(".data")});
}

void TNotebookTreeView::SaveTreeExpand()
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *root = topLevelItem(i);
        const auto account = AccountOf(root);
        if (!account)
            continue;
        const QString path = TreeExpandFilePath(*account);
        if (path.isEmpty())
            continue;
        QStringList keys;
        CollectTreeExpand(root, keys);
        // A byte-order mark, then one key per line, each ending in CR LF; an account collapsed at
        // its root writes only the mark.
        QString text = QStringLiteral("\uFEFF");
        for (const QString &key : keys)
            text += key + QStringLiteral("\r\n");
        SaveTextToFile(path, text, false, TTextEncoding::Utf8);
    }
}

void TNotebookTreeView::LoadTreeExpand()
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *root = topLevelItem(i);
        const auto account = AccountOf(root);
        if (!account)
            continue;
        const QString path = TreeExpandFilePath(*account);
        // Read as it stands: a file holding only its byte-order mark is a collapsed
        // account, not a missing file.
        QFile file(path);
        // Without a file name or a readable file, the account root is expanded and the rest is
        // left as built.
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            root->setExpanded(true);
            continue;
        }
        QString text = QString::fromUtf8(file.readAll());
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        QSet<QString> keys;
        // Keys are matched lower-cased on both sides; the empty piece after the last CR LF adds an
        // empty key, and no node has an empty key.
        for (const QString &line : text.split(QStringLiteral("\r\n")))
            keys.insert(line.toLower());
        ApplyTreeExpand(root, keys);
    }
}

// ---- look-ups -----------------------------------------------------------------

QTreeWidgetItem *TNotebookTreeView::FindFavoriteNode(const TFavoriteRecord &AShortcut) const
{
    // A shortcut without a shard never matches.
    if (AShortcut.shard.isEmpty())
        return nullptr;
    std::vector<QTreeWidgetItem *> nodes;
    for (int i = 0; i < topLevelItemCount(); ++i)
        PreOrder(topLevelItem(i), nodes);

    const auto sameAccount = [&AShortcut](const TTavroEvernote *AAccount) {
        return AAccount && AAccount->Shard() == AShortcut.shard && AAccount->UserId() == AShortcut.userId;
    };
    // Walked from the end of the pre-order list, so a later node wins over an earlier match and a
    // child is checked before its parent.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        QTreeWidgetItem *node = *it;
        // A top-level row matches only as an account root; the all-notes row and failed rows have
        // no account and are passed over.
        if (!node->parent()) {
            if (const auto account = AccountOf(node); account && sameAccount(account.get()))
                return node;
            continue;
        }
        const TGuidValue *value = GuidValueOf(node);
        if (!value || !sameAccount(value->RootEvernote()))
            continue;
        const QString kind = value->DataType();
        bool match = false;
        // "*" in a guid field picks the matching root rather than a single notebook or tag.
        if (kind == kNotebookRoot)
            match = AShortcut.notebookGuid == QLatin1String("*");
        else if (kind == kStack)
            match = AShortcut.stack == value->Stack();
        else if (kind == kNotebook)
            match = AShortcut.notebookGuid == value->Guid();
        else if (kind == kLinkedNotebook) {
            const auto linked = value->DataAs<ITavroLinkedNotebook>();
            // A linked notebook node matches only when the shortcut names no tag; when it names a
            // tag, the child tag node matches instead.
            match = linked && AShortcut.linkedNotebookGuid == linked->Guid() && AShortcut.tagGuid.isEmpty();
        } else if (kind == kLinkedNotebookTag) {
            const TGuidValue *parentValue = GuidValueOf(node->parent());
            match = AShortcut.tagGuid == value->Guid() && parentValue
                    && AShortcut.linkedNotebookGuid == parentValue->Guid();
        } else if (kind == kTag)
            match = AShortcut.tagGuid == value->Guid();
        else if (kind == kLinkedNotebookRoot)
            match = AShortcut.linkedNotebookGuid == QLatin1String("*");
        else if (kind == kTagRoot)
            match = AShortcut.tagGuid == QLatin1String("*");
        if (match)
            return node;
    }
    return nullptr;
}

QTreeWidgetItem *TNotebookTreeView::FindAccountNode(qint64 AUserId) const
{
    if (topLevelItemCount() == 0)
        return nullptr;
    // A user id of 0, or one that is not found, falls back to the first top-level row.
    if (AUserId != 0) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            const QVariant userId = topLevelItem(i)->data(0, AccountUserIdRole);
            if (userId.isValid() && userId.toLongLong() == AUserId)
                return topLevelItem(i);
        }
    }
    return topLevelItem(0);
}

std::shared_ptr<TTavroEvernote> TNotebookTreeView::GetRootEvernote() const
{
    QTreeWidgetItem *node = currentItem();
    if (!node)
        return nullptr;
    // Walks up to the top-level row; the all-notes row and failed rows yield null.
    while (node->parent())
        node = node->parent();
    return AccountOf(node);
}

// ---- events -------------------------------------------------------------------

void TNotebookTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    // Only the left button asks for the search words to be cleared.
    if (event->button() == Qt::LeftButton)
        emit SearchWordsClearRequested();
}

// ---- note counts --------------------------------------------------------------

void TNotebookTreeView::UpdateNoteCount(bool ASyncCheck)
{
    if (!FHost.Accounts)
        return;
    // Disabled accounts are not counted.
    for (const auto &account : FHost.Accounts())
        if (account->Enable())
            UpdateAccountNoteCount(account, ASyncCheck);
}

void TNotebookTreeView::UpdateAccountNoteCount(const std::shared_ptr<TTavroEvernote> &AAccount, bool ASyncCheck)
{
    if (!FHost.StartWorker)
        return;
    // The linked notebooks of this account's nodes; the worker counts each of them too.
    std::vector<std::pair<QString, std::shared_ptr<ITavroLinkedNotebook>>> linked;
    // Read on the main thread, where the tree lives; the worker gets only guids and objects.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        std::vector<QTreeWidgetItem *> nodes;
        PreOrder(topLevelItem(i), nodes);
        for (QTreeWidgetItem *node : nodes) {
            const TGuidValue *value = GuidValueOf(node);
            if (value && value->RootEvernote() == AAccount.get() && value->DataType() == kLinkedNotebook)
                if (auto object = value->DataAs<ITavroLinkedNotebook>())
                    linked.emplace_back(value->Guid(), std::move(object));
        }
    }

    const quint64 generation = FGeneration;
    // No answer when nothing changed, nothing was counted or the count was stopped.
    using TAnswer = std::optional<std::pair<TCounts, TLinkedCounts>>;
    auto work = [AAccount, ASyncCheck, linked](std::stop_token AStop) -> TAnswer {
        // With ASyncCheck, a sync state that was read and shows no change ends the work with no
        // answer; a failed read still goes on to count.
        if (ASyncCheck) {
            bool changed = false;
            if (AAccount->SyncState(changed) && !changed)
                return std::nullopt;
        }
        const auto counts = AAccount->FindNoteCount();
        if (!counts)
            return std::nullopt;
        TLinkedCounts linkedCounts;
        for (const auto &[guid, object] : linked) {
            if (AStop.stop_requested())
                return std::nullopt;
            // Entries that are not TTavroLinkedNotebook are skipped, and a failed count leaves
            // that notebook out of the map.
            const auto typed = std::dynamic_pointer_cast<TTavroLinkedNotebook>(object);
            if (!typed)
                continue;
            if (auto result = typed->FindNoteCount())
                linkedCounts[guid] = std::make_shared<const TCounts>(std::move(*result));
        }
        return std::make_pair(*counts, std::move(linkedCounts));
    };
    StartHandOff(FHost.StartWorker, this, std::move(work),
                 [this, generation, account = AAccount](const TAnswer &AAnswer) {
                     // An answer that started before a rebuild is dropped, since the nodes it was
                     // counted for are gone.
                     if (AAnswer && FGeneration == generation)
                         ApplyNoteCount(account.get(), AAnswer->first, AAnswer->second);
                 });
}

void TNotebookTreeView::ApplyNoteCount(TTavroEvernote *AAccount, const TCounts &ACounts, const TLinkedCounts &ALinked)
{
    // The earlier setting is restored afterwards, so counts applied during a paused build leave
    // painting off.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    std::vector<QTreeWidgetItem *> nodes;
    for (int i = 0; i < topLevelItemCount(); ++i)
        PreOrder(topLevelItem(i), nodes);
    for (QTreeWidgetItem *node : nodes) {
        const TGuidValue *value = GuidValueOf(node);
        // Nodes belonging to other accounts are skipped.
        if (!value || value->RootEvernote() != AAccount)
            continue;
        const QString kind = value->DataType();
        if (kind == kTrashRoot) {
            // The trash caption always gets a count, even 0.
            node->setText(0, value->Value() + QStringLiteral(" (") + QString::number(ACounts.trashCount) + u')');
        } else if (kind == kNotebook) {
            node->setText(0, CountCaption(value->Value(), ACounts.notebookCounts, value->Guid()));
        } else if (kind == kTag) {
            node->setText(0, CountCaption(value->Value(), ACounts.tagCounts, value->Guid()));
        } else if (kind == kLinkedNotebook) {
            const auto it = ALinked.find(value->Guid());
            const auto object = value->DataAs<ITavroLinkedNotebook>();
            // A linked notebook without an entry in ALinked keeps its caption, and so do its tags.
            if (it == ALinked.end() || !object)
                continue;
            const TCounts &counts = *it->second;
            // The notebook count is looked up by the linked object's guid, while the entry in
            // ALinked is found by the node's guid.
            node->setText(0, CountCaption(value->Value(), counts.notebookCounts, object->Guid()));
            for (int c = 0; c < node->childCount(); ++c) {
                QTreeWidgetItem *child = node->child(c);
                const TGuidValue *tag = GuidValueOf(child);
                if (tag && tag->DataType() == kLinkedNotebookTag)
                    child->setText(0, CountCaption(tag->Value(), counts.tagCounts, tag->Guid()));
            }
        }
    }
    setUpdatesEnabled(updates);
}
