// Filling the result lists of the shown main window: 20 and 40 pages of 250 notes (5,000
// and 10,000 hits), read from the search cache and handed one by one to the window's page
// handler, with the report list and with the summary list, beside the floor of reading
// the same rows from SQLite.
//
// What a user waits for is timed: from a page's arrival on the main thread until the event
// loop's next idle pass, once everything the page set off (layout, painting, flushing to
// the display) has run. The window is shown on a real X server: the one in DISPLAY, else
// an Xvfb this program starts for itself; without either it says so and measures nothing.
//
// Beside a competing load on two cores (the Xvfb it starts is pinned with it):
//   taskset -c 0 sh -c 'while :; do :; done' & taskset -c 1 sh -c 'while :; do :; done' &
//   env -u DISPLAY taskset -c 0,1 bench/bench_ResultListBench --benchmark_filter=ShownList
#include "app/GuiMainForm.h"
#include "app/SearchController.h"
#include "evernote/Evernote.h"
#include "evernote/FindNoteThread.h"
#include "evernote/SearchCache.h"

#include <FakeEvernote.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include "platform/MemoryReuse.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace edam = evernote::edam;

namespace {

constexpr int kPageSize = 250;
constexpr int kPages = 40;

// An Xvfb of our own, for a run without a display. It tells its display number through a
// pipe (-displayfd), so no number is guessed.
class TOwnXvfb {
public:
    ~TOwnXvfb()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
    }

    // The display's name, or empty with the reason in AWhy.
    std::string Start(std::string &AWhy)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            AWhy = "no DISPLAY is set and Xvfb is not installed (apt-get install xvfb)";
            return {};
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            AWhy = "no pipe for Xvfb's display number";
            return {};
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string path = xvfb.toStdString();
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {path, "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        std::vector<char *> argv;
        for (auto &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&FPid, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            FPid = 0;
            ::close(fds[0]);
            AWhy = "Xvfb did not start";
            return {};
        }
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty()) {
            AWhy = "Xvfb gave no display number";
            return {};
        }
        return ":" + number;
    }

private:
    pid_t FPid = 0;
};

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
        Form->Config().searchLimit = kPageSize;
        Form->Preference().sortOrder = 2;
        Form->Preference().sortAsc = false;
        Form->Preference().showSummary = true;
        Form->Preference().showThumbnail = true;
        Form->resize(1000, 700);
        Form->show();
        QElapsedTimer limit;
        limit.start();
        while (!(Form->windowHandle() && Form->windowHandle()->isExposed()) && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!Form->windowHandle() || !Form->windowHandle()->isExposed())
            throw std::runtime_error("the main window was not shown on the display");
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
    AState.counters["notes"] = double(AState.range(0) * kPageSize);
}
BENCHMARK(BM_SqliteReadOfTheSamePages)->ArgName("pages")->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

// Marks the end of a page's work. Started as a zero timer when the handler returns, it
// runs after the timers the handler started (the lists' delayed layouts); it then posts
// an event of low priority, which comes after every paint request posted before it.
class TIdleProbe : public QObject {
public:
    std::function<void()> OnIdle;

    void Arm()
    {
        QTimer::singleShot(0, this, [this] { QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority); });
    }

protected:
    void customEvent(QEvent *) override
    {
        if (OnIdle)
            OnIdle();
    }
};

// One search through the cached pages in the shown window: the chain goes on page by page
// as in the program. Arguments: the number of pages and the list (0 report, 1 summary).
void BM_ShownListFill(benchmark::State &AState)
{
    auto &cached = Cached();
    TGuiMainForm &form = *cached.Form;
    const int pages = int(AState.range(0));
    form.Config().searchMax = pages * kPageSize;
    form.Preference().listType = int(AState.range(1));
    TSearchController &search = form.Search();
    search.ApplyFindListType();
    QCoreApplication::processEvents();

    std::vector<double> pageMs, handlerMs;
    double fillMs = 0;
    for (auto _ : AState) {
        search.ClearFindResult();
        QCoreApplication::processEvents();
        const quint32 index = form.Search().RaiseSearchIndex();
        TTavroEvernoteFindNoteThread *first = cached.Account->FindNoteThread(
            index, QStringLiteral("meeting"), QString(), {}, kPageSize, 0, nullptr, false, 2, false, false);
        QEventLoop loop;
        TIdleProbe probe;
        QElapsedTimer clock;
        clock.start();
        // Arrival times of the pages whose idle pass has not come yet.
        std::vector<qint64> waiting;
        int handled = 0, settled = 0;
        probe.OnIdle = [&] {
            const qint64 now = clock.nsecsElapsed();
            for (qint64 arrival : waiting)
                pageMs.push_back((now - arrival) / 1e6);
            settled += int(waiting.size());
            waiting.clear();
            if (settled >= pages)
                loop.quit();
        };
        first->SetOnTerminate([&](TTavroEvernoteFindNoteThread *ASender) {
            const qint64 arrival = clock.nsecsElapsed();
            search.FindNoteThreadTerminate(ASender);
            handlerMs.push_back((clock.nsecsElapsed() - arrival) / 1e6);
            waiting.push_back(arrival);
            ++handled;
            probe.Arm();
        });
        first->Start();
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        fillMs += clock.nsecsElapsed() / 1e6;
        if (search.FindResultList().size() != size_t(pages * kPageSize) || settled < pages) {
            AState.SkipWithError("the list did not fill: the set-up is wrong");
            return;
        }
    }
    const auto mean = [](const std::vector<double> &AValues) {
        double sum = 0;
        for (double value : AValues)
            sum += value;
        return AValues.empty() ? 0.0 : sum / double(AValues.size());
    };
    AState.counters["notes"] = double(pages * kPageSize);
    AState.counters["fill_ms"] = fillMs / double(AState.iterations());
    AState.counters["page_ms"] = mean(pageMs);
    AState.counters["longest_page_ms"] = pageMs.empty() ? 0.0 : *std::max_element(pageMs.begin(), pageMs.end());
    AState.counters["handler_ms"] = mean(handlerMs);
}
BENCHMARK(BM_ShownListFill)
    ->ArgNames({"pages", "summary"})
    ->Args({20, 0})
    ->Args({40, 0})
    ->Args({20, 1})
    ->Args({40, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // As the program does at start-up.
    platform::KeepFreedMemoryForReuse();
    TOwnXvfb xvfb;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::string why;
        const std::string display = xvfb.Start(why);
        if (display.empty()) {
            std::fprintf(stderr, "skipped: %s\n", why.c_str());
            return 0;
        }
        qputenv("DISPLAY", QByteArray::fromStdString(display));
    }
    // The window as the user sees it: on the X server, not drawn offscreen.
    qputenv("QT_QPA_PLATFORM", "xcb");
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
