#include "PrivateIpc.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder whose owner and mode make sure no other user can place or read anything in it.
bool EnsurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

// A runtime folder given by the environment is used only when it is really ours.
bool IsOwnClosedFolder(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

enum class TFolderState { Missing, Private, Unusable };

// What EnsurePrivateFolder would find, without making or changing anything.
TFolderState PrivateFolderState(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? TFolderState::Missing : TFolderState::Unusable;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return TFolderState::Unusable;
    // One still open to others has not served yet: the first use closes it.
    return (st.st_mode & 077) == 0 ? TFolderState::Private : TFolderState::Missing;
}

QString CacheFolder()
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    return cache.startsWith(u'/') ? cache : QDir::homePath() + QStringLiteral("/.cache");
}

} // namespace

QString PrivateRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(u'/') && IsOwnClosedFolder(runtime)) {
        const QString folder = runtime + QStringLiteral("/sorvanel");
        if (EnsurePrivateFolder(folder))
            return folder;
    }
    // Without one, a folder in the user's own cache folder: a predictable name in the shared
    // temporary folder could be taken first by another user.
    const QString cache = CacheFolder();
    if (!QDir().mkpath(cache) || !IsOwnClosedFolder(cache))
        return {};
    const QString folder = cache + QStringLiteral("/sorvanel-runtime");
    return EnsurePrivateFolder(folder) ? folder : QString();
}

QString ExistingPrivateRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(u'/') && IsOwnClosedFolder(runtime)) {
        const QString folder = runtime + QStringLiteral("/sorvanel");
        switch (PrivateFolderState(folder)) {
        case TFolderState::Private:
            return folder;
        case TFolderState::Missing:
            return {};
        case TFolderState::Unusable:
            break; // the cache folder stands in for it, as above
        }
    }
    const QString cache = CacheFolder();
    if (!IsOwnClosedFolder(cache))
        return {};
    const QString folder = cache + QStringLiteral("/sorvanel-runtime");
    return PrivateFolderState(folder) == TFolderState::Private ? folder : QString();
}

bool PeerIsSameUser(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return false;
    struct ucred cred {};
    socklen_t length = sizeof(cred);
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::geteuid();
}
