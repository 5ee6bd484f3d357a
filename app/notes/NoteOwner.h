#pragma once

#include "evernote/GuidValue.h"
#include "evernote/LinkedNotebookIntf.h"

#include <QString>

#include <memory>
#include <optional>

// Where the note of a link lives: an account, and within it the linked notebook when
// the link names one.
template <class TAccount>
struct TNoteOwner {
    TAccount *Account = nullptr;
    std::shared_ptr<ITavroLinkedNotebook> LinkedNotebook;
};

// The first enabled account, in list order, that the link's user id and shard name
// (then its own note), or one of whose linked notebooks matches user id, shard and
// shared notebook GUID. Shards and GUIDs compare case-sensitively.
template <class TAccountList>
auto FindNoteOwner(const TAccountList &AAccounts, qint32 AUserId, const QString &AShard, const QString &ASharedGuid)
    -> std::optional<TNoteOwner<std::remove_reference_t<decltype(*AAccounts.front())>>>
{
    for (const auto &account : AAccounts) {
        if (!account || !account->Enable())
            continue;
        if (account->UserId() == AUserId && account->Shard() == AShard)
            return TNoteOwner<std::remove_reference_t<decltype(*account)>>{&*account, nullptr};
        for (const auto &item : account->LinkedNotebookList()) {
            const std::shared_ptr<ITavroLinkedNotebook> linked = item->template DataAs<ITavroLinkedNotebook>();
            if (linked && linked->UserId() == AUserId && linked->Shard() == AShard && linked->Guid() == ASharedGuid)
                return TNoteOwner<std::remove_reference_t<decltype(*account)>>{&*account, linked};
        }
    }
    return std::nullopt;
}
