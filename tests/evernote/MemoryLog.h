#pragma once

#include "foundation/LogThread.h"

#include <QMutex>
#include <QStringList>

#include <utility>

// Keeps every line written to it, from any thread, for tests to read back.
class TMemoryLog final : public ITavroLogging {
public:
    qint32 LogLevel() const override { return 2; }
    void SetLogLevel(qint32) override {}
    void ThreadTerminate() override {}
    void AddLog(const QString &S, bool, bool) override
    {
        QMutexLocker lock(&FLock);
        FLines << S;
    }
    void AddLog(const QString &S, qint32, bool AddTime, bool AddDate) override { AddLog(S, AddTime, AddDate); }

    QStringList Lines() const
    {
        QMutexLocker lock(&FLock);
        return FLines;
    }
    // The lines so far, leaving none behind.
    QStringList Taken()
    {
        QMutexLocker lock(&FLock);
        return std::exchange(FLines, {});
    }
    QString Text() const { return Lines().join(u'\n'); }
    bool Holds(const QString &AText) const { return Text().contains(AText); }

private:
    mutable QMutex FLock;
    QStringList FLines;
};
