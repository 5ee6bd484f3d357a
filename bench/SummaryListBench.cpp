// 250 notes from the account's search cache to a painted summary list.
#include "app/FindResultList.h"
#include "app/SummaryDelegate.h"
#include "evernote/Evernote.h"
#include "evernote/FindNoteThread.h"

#include <FakeEvernote.h>

#include <QApplication>
#include <QDateTime>
#include <QListView>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void SummaryListFromCache(benchmark::State &AState)
{
    TFakeEvernote fake;
    const int32_t user = fake.AddUser("alice", "s1");
    // 365 × 24 × 3600 × 1000 = 31,536,000,000 ms after now, written in hex into the token's E=
    // field.
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 365LL * 24 * 3600 * 1000;
    const std::string token = "S=s1:U=" + QString::number(user, 16).toStdString() + ":E=" +
                              QString::number(later, 16).toStdString() +
                              ":C=3e8:P=1cd:A=sorvanel-bench:V=2:H=0123456789abcdef";
    fake.AddToken(user, token);
    const std::string notebook = fake.AddNotebook(user, "Inbox");
    const std::string tag = fake.AddTag(user, "todo");
    // 250 notes, each carrying the one tag, so every row has a tag for the delegate's TagColor.
    for (int i = 0; i < 250; ++i) {
        auto note = TFakeEvernote::MakeNote("rocket note " + std::to_string(i), "<p>rocket</p>", notebook);
        note.__set_tagGuids({tag});
        fake.AddNote(user, note);
    }
    if (!fake.Start()) {
        AState.SkipWithError("fake service did not start");
        return;
    }
    QTemporaryDir dir;
    TTavroEvernote account(QString::fromStdString(token), QString::fromStdString(fake.NoteStoreUrl("s1")), dir.path());
    if (!account.Authentication(false)) {
        AState.SkipWithError("sign-in failed");
        return;
    }
    const auto filter = MakeFindNoteFilter(2, false, QString(), QString(), {}, false);
    const auto spec = MakeFindNotesResultSpec(false);
    // Runs once before timing; its result is not used.
    account.FindNote(filter, spec, 250, 0); // fills the cache

    TFindResultList list;
    // The loop below edits list itself, bracketing the edits with BeginChange and EndChange on the
    // model.
    TFindResultModel model(list, [](const QDateTime &t) { return t.toString(Qt::ISODate); });
    TSummaryDelegate::TSource source;
    source.Note = [&model](int ARow) { return model.Note(ARow); };
    source.ShowThumbnail = [] { return true; };
    source.ShowSummary = [] { return true; };
    // Every tag name maps to the same colour.
    source.TagColor = [](const QString &) { return std::optional<QColor>(QColor(200, 40, 40)); };
    source.DateText = [](const QDateTime &t) { return t.toString(Qt::ISODate); };
    QListView view;
    TSummaryDelegate delegate(source);
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setUniformItemSizes(true);
    // The window's list shows about seven rows; only those are painted.
    view.resize(420, 84 * 7);

    for (auto _ : AState) {
        // Cleared each iteration, so the list holds 250 rows again rather than growing; the size
        // check below depends on that.
        model.Clear();
        // Fetched inside the timing, so the cache read is part of what is measured.
        const auto page = account.FindNote(filter, spec, 250, 0);
        model.BeginChange();
        for (const auto &metadata : page->notes)
            list.push_back(MakeNoteItemFindResultNote(&account, metadata, nullptr));
        SortFindResult(list, false, SortOrderUpdated, false);
        model.EndChange();
        // Grabbing the viewport paints it into a pixmap; only the rows inside the 588-pixel-tall
        // view are drawn.
        const QPixmap painted = view.viewport()->grab();
        benchmark::DoNotOptimize(painted.cacheKey());
        // A valid index at (5, 5) means a row sits at the top of the viewport after the change.
        if (list.size() != 250 || !view.indexAt(QPoint(5, 5)).isValid()) {
            AState.SkipWithError("the list holds no rows to paint: the set-up is wrong");
            return;
        }
    }
    AState.counters["notes"] = double(list.size());
}

} // namespace

BENCHMARK(SummaryListFromCache)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // A platform the caller already set is kept; otherwise offscreen is used, so the benchmark
    // runs without a display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
