// findNotesMetadata of one 250-note page over loopback: calls per second, and the CPU time the
// client itself spends per call (encoding, transport and decoding, without the server's share).

#include "FakeEvernote.h"
#include "evernote/EvernoteClient.h"
#include "evernote/FindNoteThread.h"

#include <NoteStore.h>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace evernote::edam;

namespace {

// Counts only the calling thread's CPU time, which keeps the service's share out of
// client_cpu_us_per_call.
double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_FindNotesMetadata250(benchmark::State &AState)
{
    TFakeEvernote fake;
    const int32_t user = fake.AddUser("bench", "s1");
    const std::string token = TFakeEvernote::MakeToken("s1", user);
    fake.AddToken(user, token);
    const std::string notebook = fake.AddNotebook(user, "Bench");
    const std::string tag = fake.AddTag(user, "t");
    // 300 notes, so every 250-note page is full.
    for (int i = 0; i < 300; ++i) {
        auto note = TFakeEvernote::MakeNote("Benchmark note number " + std::to_string(i),
                                            "<p>Some words of note " + std::to_string(i) + "</p>", notebook);
        note.__set_tagGuids({tag});
        NoteAttributes attrs;
        attrs.__set_sourceURL("https://example.org/page/" + std::to_string(i));
        note.__set_attributes(attrs);
        fake.AddNote(user, note);
    }
    // A failed start skips the benchmark instead of timing failing calls.
    if (!fake.Start()) {
        AState.SkipWithError("fake service did not start");
        return;
    }
    TNoteStoreClient store(QString::fromStdString(fake.NoteStoreUrl("s1")));

    NoteFilter filter;
    // The same filter and offset 0 on each call ask for the same page.
    filter.__set_order(NoteSortOrder::UPDATED);
    filter.__set_ascending(false);
    // The fields the program itself asks for in a search page.
    const NotesMetadataResultSpec spec = MakeFindNotesResultSpec(false);

    double clientCpu = 0;
    for (auto _ : AState) {
        NotesMetadataList list;
        // Only the call itself is timed for CPU; the page check and DoNotOptimize fall outside.
        const double before = ThreadCpuSeconds();
        store->findNotesMetadata(list, token, filter, 0, 250, spec);
        clientCpu += ThreadCpuSeconds() - before;
        if (list.notes.size() != 250)
            AState.SkipWithError("page is not 250 notes");
        benchmark::DoNotOptimize(list);
    }
    AState.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(AState.iterations()),
                                                        benchmark::Counter::kIsRate);
    // Total client CPU in microseconds per call: 0.5 s over 1,000 calls gives 500.
    AState.counters["client_cpu_us_per_call"] =
        benchmark::Counter(clientCpu * 1e6 / static_cast<double>(AState.iterations()));
}

} // namespace

// Real time, since each call waits on a service whose work is not on this thread's CPU clock.
BENCHMARK(BM_FindNotesMetadata250)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
