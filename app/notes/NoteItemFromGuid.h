#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TTavroEvernote;
class TTavroEvernoteItem;
class TWorkerGroup;

// The note of a link, made away from the main thread.
struct TNoteFromGuid {
    std::shared_ptr<TTavroEvernote> Account;
    // None when the note could not be fetched. Declared after the account, so it goes first.
    std::shared_ptr<TTavroEvernoteItem> Item;
};

// Finds the account of a note link (the first enabled account, or linked notebook of one,
// that the link names) on the calling thread, then makes the note item with the account's
// CreateNoteItemFromGuid on a worker of AWorkers, since that may call the service.
// AReady runs on the main thread afterwards, and only while AContext still exists.
// False, and AReady never runs, when no account matches or the workers are stopping.
bool StartNoteItemFromGuid(TWorkerGroup &AWorkers, const std::vector<std::shared_ptr<TTavroEvernote>> &AAccounts,
                           qint32 AUserId, const QString &AShard, const QString &ANoteGuid, const QString &ASharedGuid,
                           QObject *AContext, std::function<void(const TNoteFromGuid &)> AReady);
