/*
 * Builds the UserStore URL that belongs to a NoteStore URL, and builds one store client in three
 * layers: a curl-backed Thrift transport, a binary protocol on that transport, and the generated
 * client on the protocol. Abort goes straight to the transport, so it can end a call that the
 * client is still waiting on.
 */
#include "EvernoteClient.h"

#include "EdamErrors.h"
#include "EdamProtocol.h"

#include <NoteStore.h>
#include <UserStore.h>

#include <QUrl>

QString UserStoreUrlFromNoteStoreUrl(const QString &ANoteStoreUrl)
{
    const QUrl url(ANoteStoreUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    QUrl user;
    user.setScheme(url.scheme());
    user.setHost(url.host());
    user.setPort(url.port());
    user.setPath(QStringLiteral("/edam/user"));
    return user.toString(QUrl::FullyEncoded);
}

template <class TClient>
TEdamStore<TClient>::TEdamStore(const QString &AUrl, const platform::TThriftHttpOptions &AOptions)
    : FUrl(AUrl)
{
    // Construction errors from the transport are passed through EdamCall, before any protocol or
    // client is made.
    FTransport = EdamCall([&] { return std::make_shared<platform::TThriftCurlTransport>(AUrl.toStdString(), AOptions); });
    auto protocol = std::make_shared<TEdamBinaryProtocol>(FTransport);
    FClient = std::make_unique<TClient>(protocol);
}

template <class TClient>
TEdamStore<TClient>::~TEdamStore() = default;

template <class TClient>
void TEdamStore<TClient>::Abort()
{
    FTransport->Abort();
}

// Explicit instantiations for the two store types, matching the extern declarations in the header.
template class TEdamStore<evernote::edam::NoteStoreClient>;
template class TEdamStore<evernote::edam::UserStoreClient>;
