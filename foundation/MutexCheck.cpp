#include "MutexCheck.h"

#include "DdeServer.h"
#include "HandOverMessage.h"
#include "PrivateIpc.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcInstance, "sorvanel.instance")

constexpr int kConnectTimeoutMSec = 3000;
constexpr int kWriteTimeoutMSec = 5000;
// The running instance answers from its event loop, which may still be starting.
constexpr int kReplyTimeoutMSec = 10000;

// File names from the mutex name: a digest keeps any name (a long program path, say)
// a short, safe file name that fits a socket address.
QString FileStem(const QString &mutexName)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(mutexName.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace

TMutexCheck::TMutexCheck(const QString &mutexStr) : TMutexCheck(mutexStr, DeferServer)
{
    Serve();
}

TMutexCheck::TMutexCheck(const QString &mutexStr, TDeferServer) : TMutexCheck(mutexStr, TUse::Take)
{
}

TMutexCheck::TMutexCheck(const QString &mutexStr, TLookOnly) : TMutexCheck(mutexStr, TUse::Look)
{
}

TMutexCheck::TMutexCheck(const QString &mutexStr, TUse AUse)
    : FMutexName(mutexStr.isEmpty()
                     ? QString(QCoreApplication::applicationFilePath()).replace(u'/', u'_')
                     : mutexStr)
{
    const bool take = AUse == TUse::Take;
    const QString folder = take ? PrivateRuntimeFolder() : ExistingPrivateRuntimeFolder();
    if (folder.isEmpty()) {
        if (take)
            qCWarning(lcInstance) << "no private runtime folder for the instance check";
        return;
    }
    const QString stem = FileStem(FMutexName);
    FServerPath = folder + u'/' + stem + QStringLiteral(".sock");
    const QByteArray lockPath = QFile::encodeName(folder + u'/' + stem + QStringLiteral(".lock"));

    // Close-on-exec: a program this one starts must not keep the lock alive.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (take ? O_CREAT : 0), 0600);
    if (fd < 0) {
        if (take)
            qCWarning(lcInstance) << "cannot open the instance lock:" << qt_error_string(errno);
        return;
    }
    // A look takes a shared lock for a moment: it fails exactly while an instance holds
    // the lock, and other looks do not disturb it.
    if (::flock(fd, (take ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        FAlreadyExists = error == EWOULDBLOCK;
        if (!FAlreadyExists && take)
            qCWarning(lcInstance) << "cannot take the instance lock:" << qt_error_string(error);
        return;
    }
    if (!take) {
        // Nobody holds it: a look does not keep it.
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return;
    }
    FMutexHandle = fd;
}

void TMutexCheck::Serve()
{
    if (FMutexHandle < 0 || FDdeServer)
        return;
    FDdeServer = std::make_unique<TDdeServer>();
    FDdeServer->Listen(FServerPath);
}

TMutexCheck::~TMutexCheck()
{
    // The server goes first, so no later start reaches a socket without a lock holder.
    FDdeServer.reset();
    if (FMutexHandle >= 0) {
        // The lock file stays: removing it could let two processes lock different files.
        ::flock(FMutexHandle, LOCK_UN);
        ::close(FMutexHandle);
    }
}

bool TMutexCheck::PostListDDE(const QString &ddeTopic, const QStringList &postList) const
{
    if (FServerPath.isEmpty())
        return false;
    const QByteArray message = handover::EncodeMessage(ddeTopic, postList);
    if (message.isEmpty())
        return false;

    QLocalSocket socket;
    // The holder of the lock may still be starting: its server listens once its
    // application object exists, so a missing socket is tried again for a while.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        socket.connectToServer(FServerPath);
        if (socket.waitForConnected(kConnectTimeoutMSec))
            break;
        const auto error = socket.error();
        if ((error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) ||
            waited.elapsed() > kConnectTimeoutMSec)
            return false;
        socket.abort();
        QThread::msleep(50);
    }
    if (!PeerIsSameUser(socket.socketDescriptor())) {
        qCWarning(lcInstance) << "the hand-over socket is served by another user";
        return false;
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kWriteTimeoutMSec))
            return false;
    }
    if (socket.bytesAvailable() < 1 && !socket.waitForReadyRead(kReplyTimeoutMSec))
        return false;
    char reply = 0;
    return socket.read(&reply, 1) == 1 && reply == 1;
}

bool TMutexCheck::PostParamDDE(const QString &ddeTopic) const
{
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return false;
    return PostListDDE(ddeTopic, args);
}

bool TMutexCheck::PostStringDDE(const QString &ddeTopic, const QString &postStr) const
{
    return PostListDDE(ddeTopic, QStringList{postStr});
}
