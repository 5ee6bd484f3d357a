#pragma once

#include "platform/Clock.h"

#include <QDate>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// The daily log. Any thread queues a line; one writer thread appends the queued
// lines to the file named by a template for the current date.
class ITavroLogging {
public:
    virtual ~ITavroLogging() = default;
    virtual qint32 LogLevel() const = 0;
    virtual void SetLogLevel(qint32 ALevel) = 0;
    virtual void ThreadTerminate() = 0;
    virtual void AddLog(const QString &S, bool AddTime = true, bool AddDate = true) = 0;
    // Queues the line only when LogLevel is at least Level.
    virtual void AddLog(const QString &S, qint32 Level, bool AddTime = true, bool AddDate = true) = 0;
};

// Replaces every "%YEAR%", "%MONTH%" and "%DATE%" (any letter case) by the
// four-digit year, two-digit month and two-digit day of ADate.
QString ExpandLogFileTemplate(const QString &ATemplate, const QDate &ADate);

// True when the template holds a date field written in upper case.
bool LogTemplateHasDateField(const QString &ATemplate);

class TTavroLogging;

// The writer: drains the logger's queue into the day's file, opening the next
// day's file when the date changes. Owned and joined by its logger.
class TTavroLogThread {
public:
    explicit TTavroLogThread(TTavroLogging &ATavroLogging);
    ~TTavroLogThread();
    TTavroLogThread(const TTavroLogThread &) = delete;
    TTavroLogThread &operator=(const TTavroLogThread &) = delete;

    // The path of today's file (by the logger's clock).
    QString FilePath();
    qint64 StartTickCount() const { return FStartTickCount; }

private:
    friend class TTavroLogging;
    void Start();
    void Execute();
    // Opens the day's file for appending: only a regular file of the user's own, in a
    // folder of the user's own that it makes private, never blocking.
    bool OpenLogFile(QFile &AFile, const QString &APath);
    // Tells once on stderr why the file is not written.
    void Refuse(const QString &APath, const char *AReason);
    bool WriteLine(QFile &AFile, QString &AOpenPath, const QString &ALine);

    QString FFilePath;
    QDate FFilePathDate;
    TTavroLogging &FTavroLogging;
    bool FIncludeDateOption = false;
    qint64 FStartTickCount = 0;
    bool FStopRequested = false; // guarded by the logger's lock
    QString FRefusedPath;        // the last file refused, told once
    std::thread FThread;
};

class TTavroLogging final : public ITavroLogging {
public:
    static constexpr int DefaultMaxQueued = 100000;

    explicit TTavroLogging(const QString &AFilePath,
                           std::shared_ptr<platform::IClock> AClock = platform::DefaultClock(),
                           int AMaxQueued = DefaultMaxQueued);
    ~TTavroLogging() override;
    TTavroLogging(const TTavroLogging &) = delete;
    TTavroLogging &operator=(const TTavroLogging &) = delete;

    qint32 LogLevel() const override;
    void SetLogLevel(qint32 ALevel) override;
    // Asks the writer to stop and waits until it has written every queued line
    // (or, when the file cannot be opened, has given up on them).
    void ThreadTerminate() override;
    void AddLog(const QString &S, bool AddTime = true, bool AddDate = true) override;
    void AddLog(const QString &S, qint32 Level, bool AddTime = true, bool AddDate = true) override;

    // Texts that must never reach the file (tokens): every occurrence in a queued
    // line is masked. Texts shorter than MinSecretLength are ignored, so that a
    // short value cannot mask ordinary words.
    static constexpr int MinSecretLength = 8;
    void AddSecret(const QString &ASecret);

    QString FilePathTemplate() const { return FFilePath; }
    // Lines given up because the queue was full while the file could not be written.
    qint64 DroppedCount() const;

private:
    friend class TTavroLogThread;
    static constexpr auto PollInterval = std::chrono::milliseconds(200);

    QString Stamp(bool AddTime, bool AddDate) const;
    void Enqueue(QString ALine);

    const QString FFilePath;
    const std::shared_ptr<platform::IClock> FClock;
    const int FMaxQueued;

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<QString> FLogList;
    std::unique_ptr<TTavroLogThread> FLogThread;
    bool FTerminating = false;
    qint64 FDropped = 0;        // dropped and not yet reported in the file
    qint64 FDroppedTotal = 0;
    QStringList FSecrets;
    std::atomic<qint32> FLogLevel{0};
};
