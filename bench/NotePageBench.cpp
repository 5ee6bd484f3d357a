// Showing a large note from the cache: a 1 MB body with 100 resources.

#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "FakeEvernote.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

namespace {

namespace edam = evernote::edam;

struct TCachedNote {
    TFakeEvernote Fake;
    QTemporaryDir Dir;
    std::unique_ptr<TTavroEvernote> Account;
    std::shared_ptr<edam::Note> Note;
    qint32 Usn = 0;
    QString Page;

    TCachedNote()
    {
        const int32_t user = Fake.AddUser("bench", "s1");
        const std::string token = "S=s1:U=" + QString::number(user, 16).toStdString() + ":E=" +
                                  QString::number(QDateTime::currentMSecsSinceEpoch() + 86400000LL, 16).toStdString() +
                                  ":C=3e8:P=1cd:A=bench:V=2:H=00";
        Fake.AddToken(user, token);
        std::vector<edam::Resource> resources;
        std::string body;
        for (int i = 0; i < 100; ++i) {
            resources.push_back(TFakeEvernote::MakeResource("image/png", "png body " + std::to_string(i)));
            body += "<div>" + std::string(10000, 'a' + i % 26) + "</div>" + TFakeEvernote::MediaTag(resources.back());
        }
        auto note = TFakeEvernote::MakeNote("Large", body);
        note.__set_resources(resources);
        const std::string guid = Fake.AddNote(user, note);
        if (!Fake.Start())
            throw std::runtime_error("fake service did not start");
        Account = std::make_unique<TTavroEvernote>(QString::fromStdString(token),
                                                   QString::fromStdString(Fake.NoteStoreUrl("s1")), Dir.path());
        Account->SetUseEvernoteCache(false);
        if (!Account->Authentication(false))
            throw std::runtime_error("sign-in failed");
        Note = std::make_shared<edam::Note>(*Fake.FindNote(guid));
        Note->content.clear();
        Note->resources.clear();
        TTavroEvernoteItem first(Account.get(), INote(Note));
        Page = first.GetNoteHtmlFile(-1);
        Usn = first.UpdateSequenceNum();
        if (Page.isEmpty())
            throw std::runtime_error("first render failed");
    }
};

TCachedNote &Cached()
{
    static TCachedNote cached;
    return cached;
}

// The page exists and is newer than the template: only the cache is read.
void BM_NotePageFromCache(benchmark::State &AState)
{
    auto &cached = Cached();
    for (auto _ : AState) {
        TTavroEvernoteItem item(cached.Account.get(), INote(cached.Note));
        benchmark::DoNotOptimize(item.GetNoteHtmlFile(cached.Usn));
    }
}
BENCHMARK(BM_NotePageFromCache)->Unit(benchmark::kMillisecond);

// The content comes from the cache and the page is rendered again.
void BM_NotePageRenderedFromCachedContent(benchmark::State &AState)
{
    auto &cached = Cached();
    for (auto _ : AState) {
        AState.PauseTiming();
        QFile::remove(cached.Page);
        AState.ResumeTiming();
        TTavroEvernoteItem item(cached.Account.get(), INote(cached.Note));
        benchmark::DoNotOptimize(item.GetNoteHtmlFile(cached.Usn));
    }
}
BENCHMARK(BM_NotePageRenderedFromCachedContent)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
