#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

// The running instance's end of the hand-over: a local socket server that takes the
// lines a later start sends to a topic and hands them to that topic's handler on the
// main thread, all lines of one message in one call.
//
// A topic without a handler refuses its lines, unless it is held: a held topic queues
// them until its handler is set, so what arrives during start-up is not lost.
class TDdeServer final : public QObject {
public:
    using TExecuteMacroEvent = std::function<void(const QStringList &lines)>;

    explicit TDdeServer(QObject *parent = nullptr);
    ~TDdeServer() override;

    // Listens on socketPath, replacing a socket left there by an ended process; the
    // caller makes sure no live process serves it (it holds the instance lock).
    bool Listen(const QString &socketPath);
    bool IsListening() const;

    // Queues the lines of topic until its handler is set. Topics compare without
    // regard to letter case.
    void HoldTopic(const QString &topic);
    // Sets or, with an empty handler, removes the handler of topic. Lines queued for a
    // held topic follow in the order they came, each message as one call.
    void SetOnExecuteMacro(const QString &topic, TExecuteMacroEvent handler);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket, QByteArray &buffer);
    bool Accept(const QString &topic, const QStringList &lines);
    void PostDispatch(const QString &key, const QStringList &lines);
    void Dispatch(const QString &key, const QStringList &lines);

    QLocalServer *FServer;
    QHash<QString, TExecuteMacroEvent> FHandlers;
    QHash<QString, QList<QStringList>> FHeld;
};
