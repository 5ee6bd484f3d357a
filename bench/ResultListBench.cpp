// Filling the result list: 20 (and 40) pages of 250 notes, read from the search cache,
// handed one by one to the main window's page handler, beside the floor of reading the
// same rows from SQLite. Reports the longest stall of the window between pages.
#include "app/GuiMainForm.h"
#include "app/SearchController.h"
#include "evernote/Evernote.h"
#include "evernote/FindNoteThread.h"
#include "evernote/SearchCache.h"

#include <FakeEvernote.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "platform/MemoryReuse.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <unistd.h>
#include <stdexcept>

namespace edam = evernote::edam;

namespace {

constexpr int kPageSize = 250;
constexpr int kPages = 40;

struct TCachedSearch {
    TFakeEvernote Fake;
    QTemporaryDir Dir;
    std::shared_ptr<TTavroEvernote> Account;
    std::unique_ptr<TGuiMainForm> Form;

    TCachedSearch()
    {
        qputenv("XDG_CONFIG_HOME", Dir.filePath("config").toUtf8());
        const int32_t user = Fake.AddUser("bench", "s1");
        const std::string token = "S=s1:U=" + QString::number(user, 16).toStdString() + ":E=" +
                                  QString::number(QDateTime::currentMSecsSinceEpoch() + 86400000LL, 16).toStdString() +
                                  ":C=3e8:P=1cd:A=bench:V=2:H=00";
        Fake.AddToken(user, token);
        const std::string notebook = Fake.AddNotebook(user, "Inbox");
        for (int i = 0; i < kPages * kPageSize; ++i) {
            auto note = TFakeEvernote::MakeNote("meeting " + std::to_string(i), "<p>meeting</p>", notebook);
            // Many equal times, as notes imported together have: ties are part of the work.
            note.__set_updated(1700000000000LL + (i % 700) * 1000);
            note.__set_created(1600000000000LL + (i * 7919 % 5000) * 1000);
            Fake.AddNote(user, note);
        }
        if (!Fake.Start())
            throw std::runtime_error("fake service did not start");
        Account = std::make_shared<TTavroEvernote>(QString::fromStdString(token),
                                                   QString::fromStdString(Fake.NoteStoreUrl("s1")), Dir.path());
        if (!Account->Authentication(false))
            throw std::runtime_error("sign-in failed");
        // Every page into the search cache once.
        for (int page = 0; page < kPages; ++page)
            if (!Account->FindNote(QStringLiteral("meeting"), QString(), {}, kPageSize, page * kPageSize))
                throw std::runtime_error("page failed");

        TMainFormOptions options;
        options.Arguments = {QStringLiteral("/NA")};
        options.ProgramDir = Dir.filePath("program");
        Form = std::make_unique<TGuiMainForm>(options);
        Form->Config().searchMax = kPages * kPageSize; // each run sets its own
        Form->Config().searchLimit = kPageSize;
        Form->Preference().sortOrder = 2;
        Form->Preference().sortAsc = false;
        Form->Preference().listType = 1;
        Form->Preference().showSummary = true;
        Form->Preference().showThumbnail = true;
        Form->Search().ApplyFindListType();
        Form->resize(1000, 700);
        Form->show();
        QCoreApplication::processEvents();
    }
};

// Freed before the application object, which the window needs to go.
std::unique_ptr<TCachedSearch> GCached;

TCachedSearch &Cached()
{
    if (!GCached)
        GCached = std::make_unique<TCachedSearch>();
    return *GCached;
}

// The floor: the same pages read from the account's SQLite cache.
void BM_SqliteReadOfTheSamePages(benchmark::State &AState)
{
    auto &cached = Cached();
    TTavroEvernote &account = *cached.Account;
    const auto filter = MakeFindNoteFilter(account.FindSortOrder(), account.FindSortAsc(), QStringLiteral("meeting"),
                                           QString(), {}, false);
    const auto spec = MakeFindNotesResultSpec(false);
    const qint32 updateCount = account.NoteStoreSyncState().updateCount;
    for (auto _ : AState) {
        size_t notes = 0;
        QMutexLocker lock(&account.ServiceLock());
        for (int page = 0; page < AState.range(0); ++page) {
            const auto found = account.SqliteCache()->Find(updateCount, filter, spec, kPageSize, page * kPageSize, {});
            if (!found) {
                AState.SkipWithError("a page is not in the cache: the set-up is wrong");
                return;
            }
            notes += found->notes.size();
        }
        benchmark::DoNotOptimize(notes);
    }
}
BENCHMARK(BM_SqliteReadOfTheSamePages)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

// The page handler for the cached pages of one search; the chain goes on page by page as
// in the program. The iteration time includes the page threads' cache reads.
void BM_FindNoteThreadTerminate(benchmark::State &AState)
{
    auto &cached = Cached();
    TGuiMainForm &form = *cached.Form;
    const int pages = int(AState.range(0));
    form.Config().searchMax = pages * kPageSize;
    TSearchController &search = form.Search();
    double longestPageMs = 0, handlerMs = 0;
    for (auto _ : AState) {
        search.ClearFindResult();
        const quint32 index = form.Search().RaiseSearchIndex();
        TTavroEvernoteFindNoteThread *first = cached.Account->FindNoteThread(
            index, QStringLiteral("meeting"), QString(), {}, kPageSize, 0, nullptr, false, 2, false, false);
        int handled = 0;
        first->SetOnTerminate([&](TTavroEvernoteFindNoteThread *ASender) {
            QElapsedTimer timer;
            timer.start();
            search.FindNoteThreadTerminate(ASender);
            const double ms = timer.nsecsElapsed() / 1e6;
            longestPageMs = std::max(longestPageMs, ms);
            handlerMs += ms;
            ++handled;
        });
        first->Start();
        QElapsedTimer limit;
        limit.start();
        while (handled < pages && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (search.FindResultList().size() != size_t(pages * kPageSize)) {
            AState.SkipWithError("the list did not fill: the set-up is wrong");
            return;
        }
    }
    AState.counters["longest_page_ms"] = longestPageMs;
    AState.counters["handler_ms_per_search"] = handlerMs / double(AState.iterations());
    AState.counters["notes"] = pages * kPageSize;
}
BENCHMARK(BM_FindNoteThreadTerminate)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // As the program does at start-up.
    platform::KeepFreedMemoryForReuse();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The main window holds a note view: its browser refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GCached.reset();
    return 0;
}
