#include "LinkedNotebook.h"

#include "EdamErrors.h"
#include "EdamText.h"
#include "Evernote.h"
#include "FindNoteThread.h"
#include "StoreUrlTrust.h"

#include <QUrl>

#include <stdexcept>

namespace edam = evernote::edam;

TTavroLinkedNotebook::TTavroLinkedNotebook(TTavroEvernote &ARootEvernote, const edam::LinkedNotebook &ALinkedNotebook,
                                           bool AAuth)
    : FRootEvernote(&ARootEvernote)
    , FLinkedNotebook(ALinkedNotebook)
{
    if (AAuth)
        Authentication();
}

TTavroLinkedNotebook::~TTavroLinkedNotebook() = default;

TLinkedNotebookFactory TTavroLinkedNotebook::Factory()
{
    return [](TTavroEvernote &ARootEvernote, const edam::LinkedNotebook &ALinkedNotebook) {
        return std::make_shared<TTavroLinkedNotebook>(ARootEvernote, ALinkedNotebook, true);
    };
}

// ---- Fields -----------------------------------------------------------------------

std::shared_ptr<TNoteStoreClient> TTavroLinkedNotebook::NoteStore() const
{
    QMutexLocker lock(&FStateLock);
    return FNoteStore;
}

const edam::User *TTavroLinkedNotebook::UserStoreUser() const
{
    QMutexLocker lock(&FStateLock);
    return FUserStoreUser ? &*FUserStoreUser : nullptr;
}

bool TTavroLinkedNotebook::Enable() const
{
    QMutexLocker lock(&FStateLock);
    return FEnabled;
}

QString TTavroLinkedNotebook::Guid() const
{
    QMutexLocker lock(&FStateLock);
    return FNotebookGuid;
}

QString TTavroLinkedNotebook::Token() const
{
    QMutexLocker lock(&FStateLock);
    return FAuthToken;
}

edam::AuthenticationResult TTavroLinkedNotebook::AuthenticationResult() const
{
    QMutexLocker lock(&FStateLock);
    return FAuthenticationResult;
}

edam::SharedNotebook TTavroLinkedNotebook::SharedNotebook() const
{
    QMutexLocker lock(&FStateLock);
    return FSharedNotebook;
}

// The owner fields are read from the owner's record once and then kept, also across a
// later sign-in.
qint32 TTavroLinkedNotebook::UserId()
{
    QMutexLocker lock(&FStateLock);
    if (!FEnabled)
        return -1;
    if (FUserId <= 0 && FUserStoreUser)
        FUserId = FUserStoreUser->id;
    return FUserId;
}

QString TTavroLinkedNotebook::Shard()
{
    QMutexLocker lock(&FStateLock);
    if (!FEnabled)
        return {};
    if (FShard.isEmpty() && FUserStoreUser)
        FShard = EdamToQString(FUserStoreUser->shardId);
    return FShard;
}

QString TTavroLinkedNotebook::Username()
{
    QMutexLocker lock(&FStateLock);
    if (!FEnabled)
        return {};
    if (FUsername.isEmpty() && FUserStoreUser)
        FUsername = EdamToQString(FUserStoreUser->username);
    return FUsername;
}

// ---- Sign-in ----------------------------------------------------------------------

bool TTavroLinkedNotebook::Authentication()
{
    // The record comes from the service and names the server that gets the account's
    // own token: only a host of the account's service may have it.
    const QString storeUrl = EdamToQString(FLinkedNotebook.noteStoreUrl);
    if (!IsTrustedStoreUrl(FRootEvernote->StoreUrl(), storeUrl)) {
        {
            QMutexLocker lock(&FStateLock);
            FEnabled = false;
        }
        FRootEvernote->AddLog(QStringLiteral("NoteStore URL refused, not a host of the account's service: ") + storeUrl,
                              QStringLiteral("error NoteStore.authenticateToSharedNotebook:"));
        return false;
    }

    try {
        // The URL as checked, so the transport cannot read a different host out of it.
        const QString checkedUrl = QUrl(storeUrl, QUrl::StrictMode).toString(QUrl::FullyEncoded);
        auto noteStore = std::make_shared<TNoteStoreClient>(checkedUrl, FRootEvernote->ServiceOptions());
        {
            QMutexLocker lock(&FStateLock);
            FNoteStore = noteStore;
        }

        edam::AuthenticationResult auth;
        {
            QMutexLocker service(&FRootEvernote->ServiceLock());
            noteStore->Client().authenticateToSharedNotebook(auth, FLinkedNotebook.sharedNotebookGlobalId,
                                                             QStringToEdam(FRootEvernote->Token()));
        }
        const std::string token = auth.authenticationToken;
        {
            QMutexLocker lock(&FStateLock);
            FAuthenticationResult = auth;
            FAuthToken = EdamToQString(token);
        }

        edam::SharedNotebook shared;
        {
            QMutexLocker service(&FRootEvernote->ServiceLock());
            noteStore->Client().getSharedNotebookByAuth(shared, token);
        }
        const std::string notebookGuid = shared.notebookGuid;
        {
            QMutexLocker lock(&FStateLock);
            FSharedNotebook = shared;
            FNotebookGuid = EdamToQString(notebookGuid);
        }

        auto userStore = std::make_shared<TUserStoreClient>(FRootEvernote->BaseUrl() + QStringLiteral("edam/user"),
                                                             FRootEvernote->ServiceOptions());
        {
            QMutexLocker lock(&FStateLock);
            FUserStore = userStore;
        }
        // The shared notebook names its owner: another notebook of the same owner in this
        // build has fetched the record already.
        std::optional<edam::User> known;
        if (shared.__isset.userId)
            known = FRootEvernote->LinkedNotebookOwner(shared.userId);
        edam::User owner;
        if (known) {
            owner = *known;
        } else {
            {
                QMutexLocker service(&FRootEvernote->ServiceLock());
                userStore->Client().getUser(owner, token);
            }
            if (owner.__isset.id && shared.__isset.userId && owner.id == shared.userId)
                FRootEvernote->RememberLinkedNotebookOwner(owner);
        }
        {
            QMutexLocker lock(&FStateLock);
            FUserStoreUser = owner;
        }

        FTagList.clear();
        std::vector<edam::Tag> tags;
        {
            QMutexLocker service(&FRootEvernote->ServiceLock());
            noteStore->Client().listTagsByNotebook(tags, token, notebookGuid);
        }
        // In the service's order: the tree shows them as listed.
        for (const edam::Tag &tag : tags)
            FTagList.push_back(std::make_unique<TGuidValue>(FRootEvernote, QStringLiteral("LinkedNotebookTag"),
                                                            EdamToQString(tag.guid), EdamToQString(tag.name),
                                                            std::make_shared<edam::Tag>(tag)));

        QMutexLocker lock(&FStateLock);
        FEnabled = true;
        return true;
    } catch (...) {
        // A notebook that cannot sign in just drops out of the account's list.
    }
    QMutexLocker lock(&FStateLock);
    FEnabled = false;
    return false;
}

// ---- Counts -----------------------------------------------------------------------

std::optional<edam::NoteCollectionCounts> TTavroLinkedNotebook::FindNoteCount()
{
    FRootEvernote->AddLogDebug(QStringLiteral("call NoteStore.findNoteCounts"));

    // The account's search filter with no words, notebook or tags.
    const edam::NoteFilter filter = MakeFindNoteFilter(FRootEvernote->FindSortOrder(), FRootEvernote->FindSortAsc(),
                                                       QString(), QString(), QStringList(), false);

    const auto noteStore = NoteStore();
    const std::string token = QStringToEdam(Token());
    QString error;
    try {
        if (!noteStore)
            throw std::runtime_error("no NoteStore client: the linked notebook is not signed in");
        edam::NoteCollectionCounts counts;
        {
            QMutexLocker service(&FRootEvernote->ServiceLock());
            noteStore->Client().findNoteCounts(counts, token, filter, false);
        }
        FRootEvernote->AddLogDebug(QStringLiteral("done NoteStore.findNoteCounts"));
        return counts;
    } catch (const std::exception &) {
        error = EdamErrorFrom(std::current_exception()).Message();
    }
    FRootEvernote->AddLog(error, QStringLiteral("error NoteStore.findNoteCounts:"));
    FRootEvernote->CallExceptTrigger(error);
    return std::nullopt;
}
