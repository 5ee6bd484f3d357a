// Search cache: storing a full page, reading it back, and a page answered from the
// cache through a page thread until its completion handler ran.
#include "FakeEvernote.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteSqliteCache.h"
#include "evernote/FindNoteThread.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace edam = evernote::edam;

namespace {

// Notes per page: the size of the built page, the page size passed to every store, find and
// thread, and the count expected back.
constexpr int kPageSize = 250;

// A page of 250 metadata entries with totalNotes set to 1000; the guid suffix 100000000000 + i
// keeps every guid the same length, and largestResourceSize runs from 0 to 2048 × 249 = 509,952.
edam::NotesMetadataList FullPage()
{
    edam::NotesMetadataList page;
    page.totalNotes = 1000;
    for (int i = 0; i < kPageSize; ++i) {
        edam::NoteMetadata note;
        note.__set_guid("5f0c3a1e-7d2b-4c9a-8e61-" + std::to_string(100000000000LL + i));
        note.__set_title("Meeting notes " + std::to_string(i));
        note.__set_created(1600000000000LL + i);
        note.__set_updated(1700000000000LL + i);
        note.__set_updateSequenceNum(i);
        note.__set_notebookGuid("0b1d2f4e-6a8c-4e0a-9c2e-4f6a8c0e2a4c");
        note.__set_tagGuids({"1a2b3c4d-0000-4000-8000-000000000001", "1a2b3c4d-0000-4000-8000-000000000002"});
        note.__set_largestResourceSize(2048 * i);
        page.notes.push_back(std::move(note));
    }
    return page;
}

void BM_CacheStorePage(benchmark::State &state)
{
    QTemporaryDir dir;
    TTavroEvernoteSqliteCache cache(dir.filePath("bench.sqlite"), QString());
    const auto filter = MakeFindNoteFilter(2, false, "meeting", QString(), {}, false);
    const auto spec = MakeFindNotesResultSpec(false);
    const auto page = FullPage();
    qint32 count = 0;
    for (auto _ : state) {
        // The first argument grows by one per iteration (1, 2, 3, …), so no two stores carry the
        // same number.
        if (!cache.Add(++count, filter, spec, kPageSize, 0, {}, page))
            state.SkipWithError("store failed");
    }
}
BENCHMARK(BM_CacheStorePage)->Unit(benchmark::kMillisecond);

void BM_CacheFindPage(benchmark::State &state)
{
    QTemporaryDir dir;
    TTavroEvernoteSqliteCache cache(dir.filePath("bench.sqlite"), QString());
    const auto filter = MakeFindNoteFilter(2, false, "meeting", QString(), {}, false);
    const auto spec = MakeFindNotesResultSpec(false);
    // Stored once, outside timing, under number 1; each lookup uses the same number, filter, spec,
    // size and offset, and anything but a 250-note page is reported as a miss.
    cache.Add(1, filter, spec, kPageSize, 0, {}, FullPage());
    for (auto _ : state) {
        auto page = cache.Find(1, filter, spec, kPageSize, 0, {});
        if (!page || page->notes.size() != kPageSize)
            state.SkipWithError("cache missed");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_CacheFindPage)->Unit(benchmark::kMillisecond);

// From starting the page thread to its completion handler on this thread.
void BM_CachedPageToHandler(benchmark::State &state)
{
    TFakeEvernote fake;
    const int32_t user = fake.AddUser("bench", "s1");
    const std::string head = TFakeEvernote::MakeToken("s1", user);
    // Keeps MakeToken's text up to ":H=" and appends a fixed H= value; if ":H=" is absent, find
    // gives npos and substr keeps the whole string before the append.
    const std::string token = head.substr(0, head.find(":H=")) + ":H=0123456789abcdef";
    fake.AddToken(user, token);
    const std::string notebook = fake.AddNotebook(user, "Inbox");
    for (int i = 0; i < kPageSize; ++i)
        fake.AddNote(user, TFakeEvernote::MakeNote("Meeting " + std::to_string(i), "<p>agenda</p>", notebook));
    if (!fake.Start()) {
        state.SkipWithError("fake service did not start");
        return;
    }
    QTemporaryDir dir;
    TTavroEvernote account(QString::fromStdString(token), QString::fromStdString(fake.NoteStoreUrl("s1")),
                           dir.path());
    // The first page is fetched before timing, so the timed page threads can be answered from the
    // cache.
    if (!account.Authentication(false) || !account.FindNote("meeting", {}, {}, kPageSize, 0)) {
        state.SkipWithError("sign-in or first page failed");
        return;
    }
    // Service calls so far; any rise by the end means a timed page went to the service.
    const int calls = fake.CallCount();
    for (auto _ : state) {
        bool done = false;
        qint32 notes = 0;
        auto *page = account.FindNoteThread(1, "meeting", {}, {}, kPageSize, 0, nullptr, false, 0, false, false);
        page->SetOnTerminate([&](TTavroEvernoteFindNoteThread *APage) {
            notes = APage->ResultCount();
            done = true;
        });
        page->Start();
        // WaitForMoreEvents blocks until an event arrives instead of spinning; there is no time
        // limit, so the loop ends only when the handler runs on this thread.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (notes != kPageSize)
            state.SkipWithError("short page");
    }
    // Pending deferred deletions posted during the loop run before the call count is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (fake.CallCount() != calls)
        state.SkipWithError("a page came from the service");
}
BENCHMARK(BM_CachedPageToHandler)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // processEvents in the timed loop needs this application object to exist first.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
