/*
 * Serves the hand-over socket. Each connection from the same user reads into its own buffer until
 * one whole message decodes; the server then answers with one byte and closes the connection.
 * Accepted lines reach the topic's handler through a queued call. Lines for a held topic wait
 * until SetOnExecuteMacro installs its handler, which posts them in arrival order. Topics are
 * keyed by their case-folded name everywhere.
 */
#include "DdeServer.h"

#include "HandOverMessage.h"
#include "PrivateIpc.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcHandOver, "sorvanel.handover")

// A sender has this long to deliver its message.
constexpr int kReceiveTimeoutMSec = 10000;
// Messages a held topic keeps before it refuses more.
constexpr qsizetype kMaxHeldMessages = 1000;

QString TopicKey(const QString &topic)
{
    return topic.toCaseFolded();
}

} // namespace

TDdeServer::TDdeServer(QObject *parent) : QObject(parent), FServer(new QLocalServer(this))
{
    connect(FServer, &QLocalServer::newConnection, this, &TDdeServer::OnNewConnection);
}

TDdeServer::~TDdeServer() = default;

bool TDdeServer::Listen(const QString &socketPath)
{
    // The server is closed and the stale socket file removed first, because listening on a path
    // that already exists fails; UserAccessOption limits the socket to the user.
    FServer->close();
    QLocalServer::removeServer(socketPath);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(socketPath)) {
        qCWarning(lcHandOver) << "cannot listen for a later start:" << FServer->errorString();
        return false;
    }
    return true;
}

bool TDdeServer::IsListening() const
{
    return FServer->isListening();
}

void TDdeServer::HoldTopic(const QString &topic)
{
    const QString key = TopicKey(topic);
    // A topic that already has a handler is not held, and holding it again keeps what is already
    // queued.
    if (!FHandlers.contains(key) && !FHeld.contains(key))
        FHeld.insert(key, {});
}

void TDdeServer::SetOnExecuteMacro(const QString &topic, TExecuteMacroEvent handler)
{
    const QString key = TopicKey(topic);
    if (!handler) {
        FHandlers.remove(key);
        return;
    }
    FHandlers.insert(key, std::move(handler));
    const auto held = FHeld.find(key);
    if (held == FHeld.end())
        return;
    // The queue is copied and erased before posting, so the topic stops holding and later messages
    // go straight to the handler.
    const QList<QStringList> queued = held.value();
    FHeld.erase(held);
    for (const QStringList &lines : queued)
        PostDispatch(key, lines);
}

void TDdeServer::OnNewConnection()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        // Every socket deletes itself once it disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            qCWarning(lcHandOver) << "refused a connection of another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A sender that stalls is cut off, so it cannot hold a connection for ever.
        QTimer::singleShot(kReceiveTimeoutMSec, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // One buffer per connection, kept alive by the lambda, so partial reads add up across
        // readyRead signals.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, buffer] { OnReadyRead(socket, *buffer); });
        // Data that arrived before the connection was made raises no new readyRead, so it is read
        // now.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket, *buffer);
    }
}

void TDdeServer::OnReadyRead(QLocalSocket *socket, QByteArray &buffer)
{
    buffer.append(socket->readAll());
    QString topic;
    QStringList lines;
    switch (handover::TakeMessage(buffer, topic, lines)) {
    case handover::TDecodeResult::NeedMore:
        return;
    case handover::TDecodeResult::Bad:
        qCWarning(lcHandOver) << "dropped a malformed hand-over message";
        // Only this object's connections are cut; the disconnected-to-deleteLater link stays in
        // place.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
        return;
    case handover::TDecodeResult::Done:
        break;
    }
    disconnect(socket, nullptr, this, nullptr);
    // The reply is 1 when the lines were dispatched or queued.
    const char reply = Accept(topic, lines) ? 1 : 0;
    socket->write(&reply, 1);
    socket->disconnectFromServer();
}

bool TDdeServer::Accept(const QString &topic, const QStringList &lines)
{
    const QString key = TopicKey(topic);
    if (FHandlers.contains(key)) {
        PostDispatch(key, lines);
        return true;
    }
    const auto held = FHeld.find(key);
    // An unknown topic, or a held topic with 1000 messages waiting, is refused with reply 0.
    if (held == FHeld.end() || held->size() >= kMaxHeldMessages)
        return false;
    held->append(lines);
    return true;
}

void TDdeServer::PostDispatch(const QString &key, const QStringList &lines)
{
    // The handler runs from the event loop, never inside the code that set it or
    // inside the socket's own signal.
    QMetaObject::invokeMethod(this, [this, key, lines] { Dispatch(key, lines); }, Qt::QueuedConnection);
}

void TDdeServer::Dispatch(const QString &key, const QStringList &lines)
{
    const auto it = FHandlers.constFind(key);
    if (it == FHandlers.constEnd())
        return; // the topic closed after it took the lines
    const TExecuteMacroEvent handler = it.value(); // the handler may replace itself
    try {
        handler(lines);
    } catch (...) {
        qCWarning(lcHandOver) << "a hand-over handler failed";
    }
}
