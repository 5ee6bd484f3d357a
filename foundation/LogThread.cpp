#include "LogThread.h"

#include <QFileInfo>
#include <QStringConverter>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString YearField = QStringLiteral("%YEAR%");
const QString MonthField = QStringLiteral("%MONTH%");
const QString DateField = QStringLiteral("%DATE%");

} // namespace

QString ExpandLogFileTemplate(const QString &ATemplate, const QDate &ADate)
{
    QString path = ATemplate;
    path.replace(YearField, ADate.toString(u"yyyy"), Qt::CaseInsensitive);
    path.replace(MonthField, ADate.toString(u"MM"), Qt::CaseInsensitive);
    path.replace(DateField, ADate.toString(u"dd"), Qt::CaseInsensitive);
    return path;
}

bool LogTemplateHasDateField(const QString &ATemplate)
{
    return ATemplate.contains(YearField) || ATemplate.contains(MonthField)
        || ATemplate.contains(DateField);
}

TTavroLogThread::TTavroLogThread(TTavroLogging &ATavroLogging)
    : FTavroLogging(ATavroLogging),
      FIncludeDateOption(LogTemplateHasDateField(ATavroLogging.FFilePath)),
      FStartTickCount(ATavroLogging.FClock->SteadyMSec())
{
    FilePath();
}

TTavroLogThread::~TTavroLogThread()
{
    if (FThread.joinable())
        FThread.join();
}

QString TTavroLogThread::FilePath()
{
    if (!FIncludeDateOption)
        return FTavroLogging.FFilePath;
    const QDate today = FTavroLogging.FClock->Now().date();
    if (today != FFilePathDate) {
        FFilePathDate = today;
        FFilePath = ExpandLogFileTemplate(FTavroLogging.FFilePath, today);
    }
    return FFilePath;
}

void TTavroLogThread::Start()
{
    FThread = std::thread([this] { Execute(); });
}

void TTavroLogThread::Refuse(const QString &APath, const char *AReason)
{
    // The writer tries again every poll: the reason is told once per file.
    if (APath == FRefusedPath)
        return;
    FRefusedPath = APath;
    qWarning("%s not written: %s", qUtf8Printable(APath), AReason);
}

bool TTavroLogThread::OpenLogFile(QFile &AFile, const QString &APath)
{
    // A symbolic link planted in the file's place, or in its folder's, is refused, not
    // written through to whatever it names: the folder is opened without following a link
    // and the file inside it, so a link put there after the folder was made is caught
    // too. A new file is the user's alone, like the folder it lies in.
    const QFileInfo place(APath);
    const int folder =
        ::open(QFile::encodeName(place.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (folder < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            Refuse(APath, "its folder is a symbolic link or no folder");
        return false;
    }
    // Others could have put anything into a folder open to them; it is closed before a
    // line goes in, and what lies in it already is checked below like any file.
    struct stat folderStat {};
    if (::fstat(folder, &folderStat) != 0 || folderStat.st_uid != ::geteuid()) {
        ::close(folder);
        Refuse(APath, "its folder belongs to another user");
        return false;
    }
    if ((folderStat.st_mode & 077) != 0 && ::fchmod(folder, S_IRWXU) != 0) {
        ::close(folder);
        Refuse(APath, "its folder is open to others and cannot be made private");
        return false;
    }
    // Without blocking: a FIFO in the file's place would hold the open until a reader
    // came, and the program's end waits for the writer.
    const int fd = ::openat(folder, QFile::encodeName(place.fileName()).constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    const int error = errno;
    ::close(folder);
    if (fd < 0) {
        if (error == ELOOP)
            Refuse(APath, "it is a symbolic link");
        else if (error == ENXIO)
            Refuse(APath, "it is not a regular file");
        return false;
    }
    // Only a regular file of the user's own: lines appended to one that someone else put
    // there would be theirs to read.
    struct stat fileStat {};
    const char *refusal = nullptr;
    if (::fstat(fd, &fileStat) != 0)
        refusal = "it cannot be examined";
    else if (!S_ISREG(fileStat.st_mode))
        refusal = "it is not a regular file";
    else if (fileStat.st_uid != ::geteuid())
        refusal = "it belongs to another user";
    if (refusal) {
        ::close(fd);
        Refuse(APath, refusal);
        return false;
    }
    if (!AFile.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    FRefusedPath.clear();
    return true;
}

bool TTavroLogThread::WriteLine(QFile &AFile, QString &AOpenPath, const QString &ALine)
{
    // The path is taken per line, so a line written after midnight goes into
    // the new day's file whatever the stamp it carries.
    const QString path = FilePath();
    if (!AFile.isOpen() || path != AOpenPath) {
        AFile.close();
        if (!OpenLogFile(AFile, path))
            return false;
        AOpenPath = path;
    }
    const QByteArray bytes = (ALine + QStringLiteral("\r\n")).toUtf8();
    if (AFile.write(bytes) != bytes.size()) {
        AFile.close();
        return false;
    }
    return true;
}

void TTavroLogThread::Execute()
{
    TTavroLogging &log = FTavroLogging;
    QFile file;
    QString openPath;
    bool failed = false;
    for (;;) {
        std::deque<QString> batch;
        qint64 dropped = 0;
        bool stopping = false;
        {
            std::unique_lock lock(log.FLock);
            if (!failed || !FStopRequested)
                log.FWake.wait_for(lock, TTavroLogging::PollInterval,
                                   [&] { return (!failed && !log.FLogList.empty()) || FStopRequested; });
            if (log.FLogList.empty() && log.FDropped == 0) {
                if (FStopRequested)
                    break;
                continue;
            }
            batch.swap(log.FLogList);
            std::swap(dropped, log.FDropped);
            stopping = FStopRequested;
        }

        failed = false;
        if (dropped > 0) {
            const QString notice = log.Stamp(true, true)
                + QStringLiteral("log: %1 lines dropped").arg(dropped);
            if (!WriteLine(file, openPath, notice))
                failed = true;
            else
                dropped = 0;
        }
        std::size_t written = 0;
        while (!failed && written < batch.size()) {
            if (!WriteLine(file, openPath, batch[written]))
                failed = true;
            else
                ++written;
        }
        if (!failed)
            continue;

        // The file could not be opened or written: keep what is left in front of
        // the newer lines, within the queue's bound, and try again later.
        {
            std::lock_guard lock(log.FLock);
            log.FDropped += dropped;
            for (std::size_t i = batch.size(); i > written; --i)
                log.FLogList.push_front(std::move(batch[i - 1]));
            while (log.FLogList.size() > static_cast<std::size_t>(log.FMaxQueued)) {
                log.FLogList.pop_front();
                ++log.FDropped;
                ++log.FDroppedTotal;
            }
        }
        if (stopping)
            break;
    }
    file.close();
}

TTavroLogging::TTavroLogging(const QString &AFilePath, std::shared_ptr<platform::IClock> AClock,
                             int AMaxQueued)
    : FFilePath(AFilePath),
      FClock(AClock ? std::move(AClock) : platform::DefaultClock()),
      FMaxQueued(AMaxQueued > 0 ? AMaxQueued : DefaultMaxQueued)
{
}

TTavroLogging::~TTavroLogging()
{
    ThreadTerminate();
}

qint32 TTavroLogging::LogLevel() const
{
    return FLogLevel.load();
}

void TTavroLogging::SetLogLevel(qint32 ALevel)
{
    FLogLevel.store(ALevel);
}

qint64 TTavroLogging::DroppedCount() const
{
    std::lock_guard lock(FLock);
    return FDroppedTotal;
}

void TTavroLogging::AddSecret(const QString &ASecret)
{
    if (ASecret.size() < MinSecretLength)
        return;
    std::lock_guard lock(FLock);
    if (!FSecrets.contains(ASecret))
        FSecrets.append(ASecret);
}

QString TTavroLogging::Stamp(bool AddTime, bool AddDate) const
{
    if (!AddTime && !AddDate)
        return {};
    // One reading for both parts, so a line stamped at midnight cannot carry
    // the old date with the new day's time.
    const QDateTime now = FClock->Now();
    QString stamp;
    if (AddDate)
        stamp += now.date().toString(u"yyyy-MM-dd ");
    if (AddTime)
        stamp += now.time().toString(u"HH:mm:ss:zzz ");
    return stamp;
}

void TTavroLogging::AddLog(const QString &S, bool AddTime, bool AddDate)
{
    Enqueue(Stamp(AddTime, AddDate) + S);
}

void TTavroLogging::AddLog(const QString &S, qint32 Level, bool AddTime, bool AddDate)
{
    if (LogLevel() >= Level)
        AddLog(S, AddTime, AddDate);
}

void TTavroLogging::Enqueue(QString ALine)
{
    std::lock_guard lock(FLock);
    for (const QString &secret : std::as_const(FSecrets))
        ALine.replace(secret, QStringLiteral("***"));
    FLogList.push_back(std::move(ALine));
    while (FLogList.size() > static_cast<std::size_t>(FMaxQueued)) {
        FLogList.pop_front();
        ++FDropped;
        ++FDroppedTotal;
    }
    if (!FLogThread && !FTerminating) {
        FLogThread = std::make_unique<TTavroLogThread>(*this);
        FLogThread->Start();
    } else {
        FWake.notify_one();
    }
}

void TTavroLogging::ThreadTerminate()
{
    std::unique_ptr<TTavroLogThread> writer;
    {
        std::lock_guard lock(FLock);
        if (!FLogThread)
            return;
        // Lines queued while the writer drains are still taken by it; none
        // starts a second writer in the meantime.
        FTerminating = true;
        FLogThread->FStopRequested = true;
        writer = std::move(FLogThread);
    }
    FWake.notify_all();
    writer.reset();
    std::lock_guard lock(FLock);
    FTerminating = false;
}
