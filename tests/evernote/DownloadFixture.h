#pragma once

#include "MemoryLog.h"
#include "evernote/Evernote.h"
#include "fakes/FakeEvernote.h"
#include "foundation/LogThread.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// A started fake service with one user and two notes, and an account on it whose clock
// moves only when the test steps it. The account is not signed in: the downloaders need
// only the client and token of each request.
class DownloadTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        alice = fake.AddUser("alice", "s1");
        // ASCII, as the service's tokens are; the fake only looks it up.
        token = "S=s1:U=" + QString::number(alice, 16).toStdString() + ":E=7fffffffff:C=3e8:P=1cd:A=sorvanel-test:V=2:H=0123456789abcdef";
        fake.AddToken(alice, token);
        const auto inbox = fake.AddNotebook(alice, "Inbox");
        noteAlpha = fake.AddNote(alice, TFakeEvernote::MakeNote("Alpha", "<p>first draft of the rocket</p>", inbox));
        noteBeta = fake.AddNote(alice, TFakeEvernote::MakeNote("Beta", "<p>Grüße aus Köln</p>", inbox));
        ASSERT_TRUE(fake.Start());
        account = MakeAccount();
    }

    void TearDown() override { account.reset(); }

    std::unique_ptr<TTavroEvernote> MakeAccount()
    {
        auto result = std::make_unique<TTavroEvernote>(QString::fromStdString(token),
                                                       QString::fromStdString(fake.NoteStoreUrl("s1")), Dir(), clock);
        result->SetTavroLogging(&log);
        result->SetLoglevel(2);
        return result;
    }

    // Moves the clock on in small steps, giving the workers time to notice each one, until
    // the condition holds; false when it still fails after 20 s of real time.
    bool StepUntil(const std::function<bool()> &ADone, qint64 AStepMSec = 20)
    {
        QElapsedTimer real;
        real.start();
        while (!ADone()) {
            if (real.elapsed() > 20000)
                return false;
            clock->AdvanceMSec(AStepMSec);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Moves the clock on by AMSec in small steps.
    void StepFor(qint64 AMSec)
    {
        const qint64 end = clock->SteadyMSec() + AMSec;
        StepUntil([&] { return clock->SteadyMSec() >= end; });
    }

    // Files of a folder whose names start with APrefix (part files included).
    static QStringList FilesLike(const QString &AFolder, const QString &APrefix)
    {
        return QDir(AFolder).entryList({APrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    }

    QString Token() const { return QString::fromStdString(token); }

    TFakeEvernote fake;
    TMemoryLog log;
    std::shared_ptr<testsupport::FakeClock> clock = std::make_shared<testsupport::FakeClock>();
    int32_t alice = 0;
    std::string token;
    std::string noteAlpha, noteBeta;
    std::unique_ptr<TTavroEvernote> account;
};
