// Showing a large note from the cache: a 1 MB body with 100 resources.

#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "evernote/NoteHtml.h"
#include "FakeEvernote.h"

#include "platform/MemoryReuse.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebEngineView>

#include <unistd.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

namespace edam = evernote::edam;

// Set-up shared by every benchmark below: a fake service holding one large note, an account signed
// in to it with its files in a temporary directory, and that note's page rendered once. Members
// are destroyed in reverse order, so Account goes before Dir and Fake are destroyed.
struct TCachedNote {
    TFakeEvernote Fake;
    QTemporaryDir Dir;
    std::unique_ptr<TTavroEvernote> Account;
    std::shared_ptr<edam::Note> Note;
    // Sequence number the item reported after the first render; every timed call passes it instead
    // of -1.
    qint32 Usn = 0;
    // Path of the rendered page file; the benchmarks check its modification time or delete it
    // before calling GetNoteHtmlFile.
    QString Page;
    int32_t User = 0;

    TCachedNote()
    {
        const int32_t user = Fake.AddUser("bench", "s1");
        User = user;
        // The U= field is the user number in hex and the E= field is now plus 86,400,000 ms (one
        // day), also in hex; the other fields are fixed text.
        const std::string token = "S=s1:U=" + QString::number(user, 16).toStdString() + ":E=" +
                                  QString::number(QDateTime::currentMSecsSinceEpoch() + 86400000LL, 16).toStdString() +
                                  ":C=3e8:P=1cd:A=bench:V=2:H=00";
        Fake.AddToken(user, token);
        std::vector<edam::Resource> resources;
        std::string body;
        // 100 rounds of a 10,000-letter div followed by the resource's media tag: 1,000,000
        // letters in all, the letter cycling a to z with i % 26 (i = 27 gives 'b').
        for (int i = 0; i < 100; ++i) {
            resources.push_back(TFakeEvernote::MakeResource("image/png", "png body " + std::to_string(i)));
            body += "<div>" + std::string(10000, 'a' + i % 26) + "</div>" + TFakeEvernote::MediaTag(resources.back());
        }
        auto note = TFakeEvernote::MakeNote("Large", body);
        note.__set_resources(resources);
        const std::string guid = Fake.AddNote(user, note);
        if (!Fake.Start())
            throw std::runtime_error("fake service did not start");
        // Constructed after Dir, whose path it is given, and after Fake has started, since the
        // fake's note store URL is passed in.
        Account = std::make_unique<TTavroEvernote>(QString::fromStdString(token),
                                                   QString::fromStdString(Fake.NoteStoreUrl("s1")), Dir.path());
        Account->SetUseEvernoteCache(false);
        if (!Account->Authentication(false))
            throw std::runtime_error("sign-in failed");
        // Without the template every open renders the page again: not the program's path.
        if (!QFileInfo::exists(Account->HtmlTemplateFile()))
            throw std::runtime_error("no base.html beside the benchmark: " + Account->HtmlTemplateFile().toStdString());
        // Copied out of the fake's store, so clearing fields below leaves the stored note whole.
        Note = std::make_shared<edam::Note>(*Fake.FindNote(guid));
        // The copy keeps its metadata but no body or resources, so nothing the timed items render
        // can come from this object itself.
        Note->content.clear();
        Note->resources.clear();
        TTavroEvernoteItem first(Account.get(), INote(Note));
        // First render, outside any timing; -1 is passed here, and the number the item then
        // reports is kept in Usn.
        Page = first.GetNoteHtmlFile(-1);
        Usn = first.UpdateSequenceNum();
        if (Page.isEmpty())
            throw std::runtime_error("first render failed");
    }
};

// A function-local static: built on the first call, which each benchmark makes before its timed
// loop, and shared afterwards; if the constructor throws, the next call tries again.
TCachedNote &Cached()
{
    static TCachedNote cached;
    return cached;
}

// The page exists and is newer than the template: only the cache is read.
void BM_NotePageFromCache(benchmark::State &AState)
{
    auto &cached = Cached();
    // Modification time before the loop; a different time after it means some iteration wrote the
    // page again, and the run is marked as failed.
    const QDateTime rendered = QFileInfo(cached.Page).lastModified();
    for (auto _ : AState) {
        TTavroEvernoteItem item(cached.Account.get(), INote(cached.Note));
        benchmark::DoNotOptimize(item.GetNoteHtmlFile(cached.Usn));
    }
    if (QFileInfo(cached.Page).lastModified() != rendered)
        AState.SkipWithError("the page was rendered again: the set-up is wrong");
}
BENCHMARK(BM_NotePageFromCache)->Unit(benchmark::kMillisecond);

// The content comes from the cache and the page is rendered again.
void BM_NotePageRenderedFromCachedContent(benchmark::State &AState)
{
    auto &cached = Cached();
    for (auto _ : AState) {
        // Deleting the page is kept out of the timing; each iteration then starts with no page
        // file, so GetNoteHtmlFile has to write one.
        AState.PauseTiming();
        QFile::remove(cached.Page);
        AState.ResumeTiming();
        TTavroEvernoteItem item(cached.Account.get(), INote(cached.Note));
        benchmark::DoNotOptimize(item.GetNoteHtmlFile(cached.Usn));
    }
}
BENCHMARK(BM_NotePageRenderedFromCachedContent)->Unit(benchmark::kMillisecond);

// A 1 MB body of 10,000 paragraphs, each with mark-up inside: the page rendered from the
// cached content (goal: under 20 ms).
std::string TenThousandParagraphs()
{
    // Each paragraph is 118 bytes plus twice the digits of i (paragraph 9999 is 126 bytes), so the
    // whole body is 1,257,780 bytes.
    std::string body;
    for (int i = 0; i < 10000; ++i)
        body += "<p style=\"margin:0\">Paragraph " + std::to_string(i) + " with <b>bold</b> and <a href=\"https://example.com/" +
                std::to_string(i) + "\">a link</a> " + std::string(20, 'x') + "</p>";
    return body;
}

struct TParagraphNote {
    std::shared_ptr<edam::Note> Note;
    QString Page;
    qint32 Usn = 0;
};

TParagraphNote &ParagraphNote()
{
    // Built once, by a lambda run on the first call, on the same fake and account as Cached(); the
    // note is added while the fake is already started.
    static TParagraphNote note = [] {
        auto &cached = Cached();
        auto made = TFakeEvernote::MakeNote("Paragraphs", TenThousandParagraphs());
        const std::string guid = cached.Fake.AddNote(cached.User, made);
        TParagraphNote result;
        result.Note = std::make_shared<edam::Note>(*cached.Fake.FindNote(guid));
        result.Note->content.clear();
        TTavroEvernoteItem first(cached.Account.get(), INote(result.Note));
        result.Page = first.GetNoteHtmlFile(-1);
        result.Usn = first.UpdateSequenceNum();
        // The rendered page must exist and be at least 1,000,000 bytes, else the set-up throws.
        if (result.Page.isEmpty() || QFileInfo(result.Page).size() < 1000000)
            throw std::runtime_error("the paragraph page was not rendered");
        return result;
    }();
    return note;
}

void BM_TenThousandParagraphsRenderedFromCachedContent(benchmark::State &AState)
{
    auto &cached = Cached();
    auto &note = ParagraphNote();
    for (auto _ : AState) {
        AState.PauseTiming();
        QFile::remove(note.Page);
        AState.ResumeTiming();
        TTavroEvernoteItem item(cached.Account.get(), INote(note.Note));
        benchmark::DoNotOptimize(item.GetNoteHtmlFile(note.Usn));
    }
    if (!QFileInfo::exists(note.Page))
        AState.SkipWithError("no page was rendered");
}
BENCHMARK(BM_TenThousandParagraphsRenderedFromCachedContent)->Unit(benchmark::kMillisecond);

// The floor of the two above: the browser loading the same page file.
void BM_WebEngineLoadsTheSamePage(benchmark::State &AState)
{
    // main makes a QApplication only when DISPLAY or WAYLAND_DISPLAY is set; under a plain
    // QCoreApplication this cast gives null and the benchmark is skipped.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        AState.SkipWithError("needs a display (run under xvfb-run)");
        return;
    }
    auto &note = ParagraphNote();
    QWebEngineView view;
    view.resize(800, 600);
    view.show();
    for (auto _ : AState) {
        bool done = false, ok = false;
        // Connected for this iteration only and disconnected below, since the lambda captures this
        // iteration's locals by reference.
        const auto connection = QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool AOk) {
            done = true;
            ok = AOk;
        });
        view.load(QUrl::fromLocalFile(note.Page));
        QElapsedTimer limit;
        limit.start();
        // Events are pumped in slices of at most 5 ms until the load finishes or 30 s pass; a
        // timeout leaves ok false and skips the run.
        while (!done && limit.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(connection);
        if (!ok) {
            AState.SkipWithError("the browser did not load the page");
            return;
        }
        // Empties the view between iterations, so each load replaces a blank page.
        view.setHtml(QString());
    }
}
BENCHMARK(BM_WebEngineLoadsTheSamePage)->Unit(benchmark::kMillisecond)->Iterations(5);

// The body clean-up and the scans on bodies made to be slow: 100 KB of one opening.
void BM_HostileBodies(benchmark::State &AState)
{
    const char *openings[] = {"<a ", "<en-media x", "<en-note x"};
    // range(0) must be 0, 1 or 2, the three registered arguments; 10,000 repeats give 30,000,
    // 110,000 or 100,000 characters.
    const QString body = QString::fromLatin1(openings[AState.range(0)]).repeated(100000 / 10);
    for (auto _ : AState) {
        benchmark::DoNotOptimize(ScanEnMedia(body));
        benchmark::DoNotOptimize(SanitizeEnmlBody(ExtractEnmlBody(body)));
    }
}
BENCHMARK(BM_HostileBodies)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // As the program does at start-up.
    platform::KeepFreedMemoryForReuse();
    // The browser floor needs a display; everything else runs without one.
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Held through a pointer so the application class can be chosen at run time; it lives until
    // main returns, past every benchmark.
    std::unique_ptr<QCoreApplication> app;
    if (display) {
        // When running as root, the web engine's sandbox is turned off through this variable
        // before any application object exists.
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // Qt requires this attribute to be set before the application object is created when
        // QWebEngineView is used.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Called after the application object, which removes the arguments Qt recognises, so the
    // benchmark library parses what remains.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
