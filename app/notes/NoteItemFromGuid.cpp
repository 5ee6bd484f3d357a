#include "NoteItemFromGuid.h"

#include "NoteOwner.h"
#include "WorkerGroup.h"

#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"

#include <QCoreApplication>
#include <QPointer>

bool StartNoteItemFromGuid(TWorkerGroup &AWorkers, const std::vector<std::shared_ptr<TTavroEvernote>> &AAccounts,
                           qint32 AUserId, const QString &AShard, const QString &ANoteGuid, const QString &ASharedGuid,
                           QObject *AContext, std::function<void(const TNoteFromGuid &)> AReady)
{
    const auto owner = FindNoteOwner(AAccounts, AUserId, AShard, ASharedGuid);
    if (!owner)
        return false;
    std::shared_ptr<TTavroEvernote> account;
    for (const auto &candidate : AAccounts)
        if (candidate.get() == owner->Account)
            account = candidate;
    if (!account)
        return false;

    // Read only on the main thread, inside the queued call.
    const QPointer<QObject> context(AContext);
    return AWorkers.Start([account, linked = owner->LinkedNotebook, guid = ANoteGuid, context,
                           ready = std::move(AReady)](std::stop_token AStop) {
        TNoteFromGuid result;
        result.Account = account;
        result.Item = account->CreateNoteItemFromGuid(guid, linked);
        QCoreApplication *app = QCoreApplication::instance();
        if (AStop.stop_requested() || !app)
            return;
        // The application object outlives every window, so the call is queued on it and
        // the window is looked for only when the call runs.
        QMetaObject::invokeMethod(
            app,
            [context, ready, result] {
                if (context)
                    ready(result);
            },
            Qt::QueuedConnection);
    });
}
