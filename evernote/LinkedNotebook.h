#pragma once

#include "LinkedNotebookIntf.h"

#include "EvernoteClient.h"
#include "NoteStore.h"
#include "UserStore.h"

#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

class TTavroEvernote;

// A notebook of another user shared with an account. It signs in to the shared notebook
// with the account's token and then keeps its own NoteStore client and token, which the
// note, search and update code use for the notebook's notes.
//
// Shared through std::shared_ptr: the account's list item, the tree node, page threads and
// dialogs each hold a reference, so rebuilding the list never pulls it from under them.
// The account must outlive it.
//
// Every call on its clients runs under the account's service lock. Its own fields are
// guarded by a lock of their own, which is never held across a service call, so the
// accessors may be used while the account's service lock is held.
class TTavroLinkedNotebook final : public ITavroLinkedNotebook {
public:
    TTavroLinkedNotebook(TTavroEvernote &ARootEvernote, const evernote::edam::LinkedNotebook &ALinkedNotebook,
                         bool AAuth);
    ~TTavroLinkedNotebook() override;
    TTavroLinkedNotebook(const TTavroLinkedNotebook &) = delete;
    TTavroLinkedNotebook &operator=(const TTavroLinkedNotebook &) = delete;

    // The account's list makes its linked notebooks with this, signed in at once.
    static TLinkedNotebookFactory Factory();

    const evernote::edam::LinkedNotebook &LinkedNotebook() const override { return FLinkedNotebook; }
    std::shared_ptr<TNoteStoreClient> NoteStore() const override;
    const evernote::edam::User *UserStoreUser() const override;
    bool Enable() const override;
    QString Guid() const override;
    QString Token() const override;
    // Rebuilt only by Authentication, on the thread that builds the account's lists.
    const TGuidValueList &TagList() const override { return FTagList; }
    QString Shard() override;
    qint32 UserId() override;
    QString Username() override;

    // Signs in to the shared notebook; false when any step fails. Nothing is logged for
    // a failed step, except a NoteStore URL that may not receive the account's token.
    bool Authentication() override;

    // Note counts per notebook and tag of the notes the shared token reaches, trash
    // excluded; none on failure.
    std::optional<evernote::edam::NoteCollectionCounts> FindNoteCount();

    TTavroEvernote &RootEvernote() const { return *FRootEvernote; }
    evernote::edam::AuthenticationResult AuthenticationResult() const;
    evernote::edam::SharedNotebook SharedNotebook() const;

private:
    TTavroEvernote *const FRootEvernote; // not owned
    const evernote::edam::LinkedNotebook FLinkedNotebook;

    mutable QMutex FStateLock;
    evernote::edam::AuthenticationResult FAuthenticationResult;
    std::shared_ptr<TNoteStoreClient> FNoteStore;
    evernote::edam::SharedNotebook FSharedNotebook;
    QString FAuthToken;
    QString FNotebookGuid;
    bool FEnabled = false;
    TGuidValueList FTagList;
    std::shared_ptr<TUserStoreClient> FUserStore;
    std::optional<evernote::edam::User> FUserStoreUser;
    qint32 FUserId = -1;
    QString FShard;
    QString FUsername;
};
