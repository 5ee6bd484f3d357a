/*
 * Resolves a note link to the account, or linked notebook of one, that holds the note, then makes
 * the note item on a worker through StartHandOff. The result reaches AReady only when the worker
 * was not asked to stop.
 */
#include "NoteItemFromGuid.h"

#include "HandOff.h"
#include "NoteOwner.h"

#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"

#include <optional>

bool StartNoteItemFromGuid(TWorkerGroup &AWorkers, const std::vector<std::shared_ptr<TTavroEvernote>> &AAccounts,
                           qint32 AUserId, const QString &AShard, const QString &ANoteGuid, const QString &ASharedGuid,
                           QObject *AContext, std::function<void(const TNoteFromGuid &)> AReady)
{
    const auto owner = FindNoteOwner(AAccounts, AUserId, AShard, ASharedGuid);
    if (!owner)
        return false;
    // FindNoteOwner yields only a raw pointer. The matching shared_ptr is looked up so that the
    // worker's capture keeps the account alive while the item is made.
    std::shared_ptr<TTavroEvernote> account;
    for (const auto &candidate : AAccounts)
        if (candidate.get() == owner->Account)
            account = candidate;
    if (!account)
        return false;

    return StartHandOff(
        AWorkers, AContext,
        [account, linked = owner->LinkedNotebook, guid = ANoteGuid](std::stop_token AStop) {
            TNoteFromGuid result;
            result.Account = account;
            result.Item = account->CreateNoteItemFromGuid(guid, linked);
            // A stop requested during CreateNoteItemFromGuid discards the item. The second
            // callback then gets an empty optional and skips AReady.
            return AStop.stop_requested() ? std::optional<TNoteFromGuid>() : std::optional(std::move(result));
        },
        [ready = std::move(AReady)](const std::optional<TNoteFromGuid> &AResult) {
            if (AResult)
                ready(*AResult);
        });
}
