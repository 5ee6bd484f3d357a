#pragma once

#include "platform/ThriftCurlTransport.h"

#include <QString>

#include <memory>

namespace evernote::edam {
class NoteStoreClient;
class UserStoreClient;
}

// The UserStore URL that belongs to a NoteStore URL: scheme, "://", host (with its port when
// the URL names one), "/edam/user". Empty when the URL has no scheme or host.
QString UserStoreUrlFromNoteStoreUrl(const QString &ANoteStoreUrl);

// One Thrift client on one store URL: binary protocol over one HTTP POST per call.
// Calls are not serialised here; the owner holds its own lock around them.
// The constructor throws TEdamError (Transport) for a URL the transport refuses.
template <class TClient>
class TEdamStore {
public:
    explicit TEdamStore(const QString &AUrl, const platform::TThriftHttpOptions &AOptions = {});
    ~TEdamStore();

    TEdamStore(const TEdamStore &) = delete;
    TEdamStore &operator=(const TEdamStore &) = delete;

    TClient &Client() { return *FClient; }
    TClient *operator->() { return FClient.get(); }
    const QString &Url() const { return FUrl; }

    // Ends a call in progress at once and refuses later ones (see TThriftHttpOptions::StopFlag).
    void Abort();

private:
    QString FUrl;
    std::shared_ptr<platform::TThriftCurlTransport> FTransport;
    std::unique_ptr<TClient> FClient;
};

using TNoteStoreClient = TEdamStore<evernote::edam::NoteStoreClient>;
using TUserStoreClient = TEdamStore<evernote::edam::UserStoreClient>;

extern template class TEdamStore<evernote::edam::NoteStoreClient>;
extern template class TEdamStore<evernote::edam::UserStoreClient>;
