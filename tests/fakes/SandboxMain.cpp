// Serves the sample data set as a local Evernote service, so the program can be tried
// without an account. Sign-in results go to a private file, never to the terminal.

#include "FakeSampleData.h"
#include "evernote/JsonFile.h"
#include "evernote/JsonRecords.h"
#include "evernote/TokenAnalysis.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: sorvanel-sandbox [--port N] [--accounts FILE] [--accounts-json FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int port = 0;
    QString accountsFile = QDir::temp().filePath(QStringLiteral("sorvanel-sandbox-accounts.txt"));
    QString accountsJson;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--accounts") == 0 && i + 1 < argc)
            accountsFile = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--accounts-json") == 0 && i + 1 < argc)
            accountsJson = QString::fromLocal8Bit(argv[++i]);
        else
            return Usage();
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // before the server's threads start

    TFakeEvernote fake;
    const auto accounts = FillSampleData(fake);
    // A third user that no accounts file holds: the one a newcomer adds on the sign-in page.
    const int32_t cleo = fake.AddUser("cleo", "s3", "Cleo Sample", "Europe/Paris");
    const std::string cleoToken = TFakeEvernote::MakeToken("s3", cleo);
    fake.AddToken(cleo, cleoToken);
    const std::string cleoInbox = fake.AddNotebook(cleo, "Inbox");
    fake.AddNote(cleo, TFakeEvernote::MakeNote("Welcome, Cleo",
                                               "<p>This account came in through the sandbox's sign-in page.</p>",
                                               cleoInbox));
    for (const auto &a : accounts)
        fake.AddSignInUser(a.UserId, a.Token);
    fake.AddSignInUser(cleo, cleoToken);
    if (!fake.Start(port)) {
        std::fprintf(stderr, "sorvanel-sandbox: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }

    // One sign-in result per line, in the form the OAuth page hands to the program.
    QFile::remove(accountsFile);
    QFile out(accountsFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        std::fprintf(stderr, "sorvanel-sandbox: cannot write %s\n", qPrintable(accountsFile));
        return 1;
    }
    for (const auto &a : accounts)
        out.write((fake.SignInResult(a.UserId, a.Token) + "\n").c_str());
    out.write((fake.SignInResult(cleo, cleoToken) + "\n").c_str());
    out.close();

    // The program's own accounts file for a throw-away configuration (the demo's), owner-only
    // like every file that holds tokens.
    if (!accountsJson.isEmpty()) {
        TEvernoteAccountList list;
        for (const auto &a : accounts) {
            const TTavroTokenAnalysis analysis(QStringLiteral("dralmoxensorvanel://oauth?oauth_token=") +
                                               QString::fromStdString(a.Token));
            TEvernoteAccount account;
            account.token = QString::fromStdString(a.Token);
            account.shard = QString::fromStdString(a.Shard);
            account.storeUrl = QString::fromStdString(fake.NoteStoreUrl(a.Shard));
            account.userid = a.UserId;
            account.created = analysis.CreateTime(false);
            account.expiry = analysis.ExpirationTime(false);
            list.accounts.append(account);
        }
        if (!SaveJsonRecord(accountsJson, list, TJsonFileKind::Secret)) {
            std::fprintf(stderr, "sorvanel-sandbox: cannot write %s\n", qPrintable(accountsJson));
            return 1;
        }
    }

    std::printf("%s\n", fake.BaseUrl().c_str());
    std::printf("Sign-in page: %s\n", fake.OAuthPageUrl().c_str());
    std::printf("Sign-in results for %zu sample users (they hold tokens): %s\n", accounts.size() + 1,
                qPrintable(accountsFile));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    fake.Stop();
    QFile::remove(accountsFile);
    return 0;
}
