#pragma once

#include "WorkerGroup.h"
#include "evernote/GuidValue.h"
#include "evernote/JsonRecords.h"

#include <QColor>
#include <QPointer>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class TTavroEvernote;
class ITavroLinkedNotebook;

namespace evernote::edam {
class NoteCollectionCounts;
}

// The captions of the nodes that are no service object, from the language file.
struct TNotebookTreeCaptions {
    QString AllNote = QStringLiteral("All accounts");
    QString NotebookRoot = QStringLiteral("Notebooks");
    QString LinkedNotebookRoot = QStringLiteral("Linked Notebooks");
    QString TagRoot = QStringLiteral("Tags");
    QString Trash = QStringLiteral("Trash");
};

// What the tree needs of the window that holds it.
struct TNotebookTreeHost {
    // The loaded accounts, in list order.
    std::function<std::vector<std::shared_ptr<TTavroEvernote>>()> Accounts;
    // A status-bar text; ASec above 0 clears it after that time.
    std::function<void(const QString &AText, int ASec, int APanel)> StatusInfo;
    // The folder of the expansion files.
    std::function<QString()> PreferenceDirectory;
    std::function<TNotebookTreeCaptions()> Captions;
    // The view state's note-count switch.
    std::function<bool()> ShowCount;
    // The colour of a tag name, none when it has none.
    std::function<std::optional<QColor>(const QString &ATagName)> TagColor;
    // Closes the note views and empties the result lists before a rebuild.
    std::function<void()> CloseAllFrame;
    // Runs work that uses an account on a worker the window joins before it frees the
    // accounts; false when no worker may start now.
    std::function<bool(TWorkerGroup::TWork)> StartWorker;
};

// The account tree: for every account its notebooks by stack, its linked notebooks
// with their tags, its tags nested under their parents and its trash.
//
// The build runs on the main thread as a chain of queued steps; each account's sign-in
// and list fetches run on a worker, so the window stays responsive while the service
// answers. Only one build runs at a time.
class TNotebookTreeView : public QTreeWidget {
    Q_OBJECT

public:
    // The data role under which an account root carries its user id (set once it has
    // signed in; the id never changes afterwards).
    static constexpr int AccountUserIdRole = Qt::UserRole + 1;

    explicit TNotebookTreeView(QWidget *parent = nullptr);
    ~TNotebookTreeView() override;

    void SetHost(TNotebookTreeHost AHost) { FHost = std::move(AHost); }
    // The pause before each stage of an account's subtree (500 ms); tests shorten it.
    void SetBuildPause(std::chrono::milliseconds APause) { FBuildPause = APause; }
    // The delay between a selection change and its search (300 ms).
    void SetChangeDelay(std::chrono::milliseconds ADelay);

    // Asks for the selected node's search at once, dropping the pending delay.
    void ChangeNow();

    // Empties the tree and starts the build after the current event. False, and nothing
    // changes, while a build runs.
    bool CreateRootNode();
    bool IsBuilding() const { return FBuilding; }
    // Drops a running build (the accounts are about to go); its pending steps and
    // worker results are ignored.
    void CancelBuild();

    void SaveTreeExpand();
    void LoadTreeExpand();
    // Empty when the account's shard or user id cannot be part of a file name.
    QString TreeExpandFilePath(const TTavroEvernote &AAccount) const;

    QTreeWidgetItem *FindFavoriteNode(const TFavoriteRecord &AShortcut) const;
    QTreeWidgetItem *FindAccountNode(qint64 AUserId) const;
    std::shared_ptr<TTavroEvernote> GetRootEvernote() const;

    // Starts one count worker per enabled account; their counts go into the captions.
    void UpdateNoteCount(bool ASyncCheck);

    // Node data: the owned item of a node, the account of an account root.
    static TGuidValue *GuidValueOf(const QTreeWidgetItem *ANode);
    static std::shared_ptr<TTavroEvernote> AccountOf(const QTreeWidgetItem *ANode);
    // The expansion-file key of a node; empty for a node without data.
    static QString NodeKey(const QTreeWidgetItem *ANode);
    // Captions in code-unit order, ASCII letters without regard to case.
    static int CompareCaptions(const QString &A, const QString &B);

signals:
    // The selected node is to be searched (the change delay has passed).
    void NodeSearchRequested();
    // A double-click: the search box is to be cleared and the node searched.
    void SearchWordsClearRequested();
    void BuildFinished();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class TNotebookTreeItem;

    struct TAccountLoad;
    using TCounts = evernote::edam::NoteCollectionCounts;
    using TLinkedCounts = std::map<QString, std::shared_ptr<const TCounts>>;

    void StatusInfo(const QString &AText, int ASec, int APanel) const;
    TNotebookTreeCaptions Captions() const;
    // Runs AStep on the main thread after ADelay, unless the build was dropped by then.
    void BuildStep(std::chrono::milliseconds ADelay, std::function<void()> AStep);
    void BuildAccount();
    void CreateAccountNode(std::shared_ptr<TTavroEvernote> AAccount, std::function<void(bool)> ADone);
    void AddAccountSubtree(const std::shared_ptr<TTavroEvernote> &AAccount, std::function<void()> ADone);
    void AddNotebooks(TTavroEvernote &AAccount, QTreeWidgetItem *AAccountRoot);
    void AddLinkedNotebooks(TTavroEvernote &AAccount, QTreeWidgetItem *ARoot);
    void AddTags(TTavroEvernote &AAccount, QTreeWidgetItem *ARoot);
    void FinishBuild();
    void EndBuild();
    void UpdateAccountNoteCount(const std::shared_ptr<TTavroEvernote> &AAccount, bool ASyncCheck);
    void ApplyNoteCount(TTavroEvernote *AAccount, const TCounts &ACounts, const TLinkedCounts &ALinked);
    std::optional<QColor> TagColor(const QString &AName) const;
    // Gives the selection without the focus the colours it has with it.
    void KeepSelectionColours();

    TNotebookTreeHost FHost;
    std::chrono::milliseconds FBuildPause{500};
    QTimer *FChangeTimer = nullptr;

    // The running build; its generation tells late steps and results apart.
    bool FBuilding = false;
    bool FCursorSet = false;
    quint64 FGeneration = 0;
    std::vector<std::shared_ptr<TTavroEvernote>> FBuildAccounts;
    size_t FBuildIndex = 0;
    int FSignedIn = 0;
};
