#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class TDdeServer;

// Tells a starting process whether another process of the program already runs for
// the same user, and lets the later one hand its command line over before it ends.
//
// The test is an exclusive lock on a file in the user's private runtime folder; the
// system drops the lock when its process ends, crashed or not. The process that gets
// the lock at once serves the hand-over (DdeServer()); a later one sends to it.
// A QCoreApplication must exist first.
class TMutexCheck final {
public:
    // An empty name stands for the program file's path with every "/" replaced by "_",
    // so copies of the program in different folders do not see each other.
    explicit TMutexCheck(const QString &mutexStr = QString());
    // Only takes the lock (or finds it taken), touching nothing that needs an application
    // object: a later start decides with it before it builds one. The holder calls
    // Serve() once its application object exists.
    enum TDeferServer { DeferServer };
    TMutexCheck(const QString &mutexStr, TDeferServer);
    // Only looks for a running instance, making no folder and no file: AlreadyExists()
    // tells whether one holds the lock, and then the lines can be handed to it. A start
    // that will not run uses it, so that it leaves nothing behind.
    enum TLookOnly { LookOnly };
    TMutexCheck(const QString &mutexStr, TLookOnly);
    // Starts the hand-over server of the lock holder; nothing for a later start.
    void Serve();
    ~TMutexCheck();
    TMutexCheck(const TMutexCheck &) = delete;
    TMutexCheck &operator=(const TMutexCheck &) = delete;

    bool AlreadyExists() const { return FAlreadyExists; }
    // False when neither this process holds the lock nor another one does: no private
    // folder or no lock could be had, and the program must not run unchecked.
    bool Guarded() const { return FMutexHandle >= 0 || FAlreadyExists; }
    const QString &MutexName() const { return FMutexName; }
    // The hand-over server of the instance that holds the lock; null otherwise.
    TDdeServer *DdeServer() const { return FDdeServer.get(); }

    // Sends the lines to the running instance's topic in one message. True when the
    // running instance's topic took them; false when no instance answers or the topic
    // has no handler (nothing is started then, the lines are dropped).
    bool PostListDDE(const QString &ddeTopic, const QStringList &postList) const;
    // The process's arguments after the program path, one line each; false without any.
    bool PostParamDDE(const QString &ddeTopic) const;
    // One line; an empty text is sent as one empty line.
    bool PostStringDDE(const QString &ddeTopic, const QString &postStr) const;

private:
    enum class TUse { Take, Look };
    TMutexCheck(const QString &mutexStr, TUse AUse);

    QString FMutexName;
    QString FServerPath;
    int FMutexHandle = -1; // the locked file; -1 when this process does not hold the lock
    bool FAlreadyExists = false;
    std::unique_ptr<TDdeServer> FDdeServer;
};
