// A new note's conversion as the editor runs it: in the converter process, text in and body
// out through its pipes, for a text of short lines (the numbers from 0, one to a line) from
// 20 KB to the 5 MB the editor takes, in both dialects. At about 700,000 such lines (5.1 MB)
// the classic dialect's converter needs more stack than a thread of the program has; the
// converter process gives it enough. InProcess converts on the benchmark's own thread for
// comparison (the classic dialect only up to the size that its stack takes).
//
//   bench_ConverterBench --benchmark_filter='Converter'
//
// Peak shows the memory a conversion takes (peak_MiB, the largest resident size of its
// process): the converter against the libraries alone (guarded Discount or cmark-gfm, then
// libxml2's HTML parser on their HTML, on the main thread of a process of their own, which is this
// benchmark started again), on "*a " and "[a" repeated and on a note of mixed Markdown, 1.25
// and 5 MB, in both dialects. The converter should need about what the libraries need.
//
//   bench_ConverterBench --benchmark_filter='Peak'

#include "app/notes/ConversionProcess.h"
#include "evernote/DiscountGuard.h"
#include "evernote/NoteEnml.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryFile>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <libxml/HTMLparser.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

QString NumberLines(qint64 ASize)
{
    QString text;
    text.reserve(ASize);
    for (int i = 0;; ++i) {
        const QString line = QString::number(i) + u'\n';
        if (text.size() + line.size() > ASize)
            return text;
        text += line;
    }
}

void Sizes(benchmark::internal::Benchmark *ABench)
{
    for (qint64 size = 20480; size <= 5242880; size *= 4)
        ABench->Arg(size);
    // The numbers 0 to 749,999.
    ABench->Arg(5138890)->ArgName("bytes")->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Converter(benchmark::State &AState, TMarkdownDialect ADialect)
{
    int argc = 0;
    static QCoreApplication app(argc, nullptr);
    const QString text = NumberLines(AState.range(0));
    TConverterCommand command;
    command.Program = QStringLiteral(SORVANEL_CONVERTER_PROGRAM);
    for (auto _ : AState) {
        std::optional<TConvertedContent> answer;
        QEventLoop loop;
        TConversionProcess conversion(command, nullptr);
        conversion.Start(text, ADialect, TConversionPurpose::Preview, [&](const TConvertedContent &AContent) {
            answer = AContent;
            loop.quit();
        });
        loop.exec();
        if (!answer || !answer->Ok) {
            AState.SkipWithError(answer ? answer->Problem.toStdString().c_str() : "no answer");
            return;
        }
    }
}

void BM_InProcess(benchmark::State &AState, TMarkdownDialect ADialect)
{
    const QString text = NumberLines(AState.range(0));
    // About 700,000 lines end the classic dialect's converter on an 8 MB stack.
    if (ADialect == TMarkdownDialect::DaringFireball && text.count(u'\n') > 600000) {
        AState.SkipWithError("ends the process: more stack than a thread has");
        return;
    }
    for (auto _ : AState)
        benchmark::DoNotOptimize(ContentToEnmlBody(text, ADialect));
}

const char *const LibrariesAlone = "--libraries-alone";

// A note as one writes them: headings, paragraphs with emphasis, links and code, lists, a
// quote, a code block and a small table (text in the classic dialect).
const char MixedNote[] = "# Meeting notes\n\n"
                         "We talked about *the plan* and **its costs**; see [the page](https://example.com/plan) "
                         "and `make all`.\n\n"
                         "- first point with _some_ words\n- second point, __bold__ ones\n  - nested [a link]\n\n"
                         "> A quote that goes on\n> over two lines.\n\n"
                         "    code block line\n    another line\n\n"
                         "| name | value |\n|------|-------|\n| a    | 1     |\n| b    | 2     |\n\n"
                         "1. one\n2. two <b>raw</b> &amp; more\n\n";

const char *const Shapes[] = {"*a ", "[a", "mixed"};

QString ShapeText(int AShape, qint64 ASize)
{
    const QString unit = AShape == 2 ? QString::fromUtf8(MixedNote) : QString::fromLatin1(Shapes[AShape]);
    QString text;
    text.reserve(ASize + unit.size());
    while (text.size() < ASize)
        text += unit;
    text.truncate(ASize);
    return text;
}

// Discount (behind its guard) or cmark-gfm as the converter calls them, then libxml2's HTML
// parser as the converter calls it, on the main thread of this process; what the converter
// adds around them (its process, thread and pipes, the reduction to ENML) is left out.
int RunLibrariesAlone(TMarkdownDialect ADialect, const char *APath)
{
    QFile file(QString::fromLocal8Bit(APath));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QByteArray html;
    {
        const QByteArray text = file.readAll();
        const QByteArray markdown =
            QString(reinterpret_cast<const QChar *>(text.constData()), text.size() / 2).toUtf8();
        if (ADialect == TMarkdownDialect::DaringFireball) {
            // Discount alone looks ahead for hours on "[a" repeated: it gets the guarded text.
            html = GuardedClassicDiscountHtml(markdown);
        } else {
            cmark_gfm_core_extensions_ensure_registered();
            cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT);
            for (const char *name : {"table", "strikethrough"})
                cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
            cmark_parser_feed(parser, markdown.constData(), size_t(markdown.size()));
            cmark_node *document = cmark_parser_finish(parser);
            char *out = cmark_render_html(document, CMARK_OPT_DEFAULT | CMARK_OPT_UNSAFE,
                                          cmark_parser_get_syntax_extensions(parser));
            html = out;
            cmark_get_default_mem_allocator()->free(out);
            cmark_node_free(document);
            cmark_parser_free(parser);
        }
    }
    xmlDoc *doc = htmlReadMemory(html.constData(), int(html.size()), nullptr, "UTF-8",
                                 HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                                     XML_PARSE_HUGE);
    if (!doc)
        return 1;
    xmlFreeDoc(doc);
    return 0;
}

// Runs the program with the file as its standard input; the exit status, and the child's
// resource use in AUsage.
int RunWithInput(const std::vector<std::string> &AArguments, const QString &AInput, rusage &AUsage)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, AInput.toLocal8Bit().constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &argument : AArguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (wait4(pid, &status, 0, &AUsage) < 0 && errno == EINTR) {
    }
    return status;
}

void BM_Peak(benchmark::State &AState, TMarkdownDialect ADialect, bool ALibrariesAlone)
{
    const QString text = ShapeText(int(AState.range(0)), AState.range(1));
    QTemporaryFile input;
    if (!input.open() || input.write(EncodeConverterText(text)) < 0 || !input.flush()) {
        AState.SkipWithError("cannot write the text");
        return;
    }
    const std::string dialect = std::to_string(int(ADialect));
    std::vector<std::string> arguments;
    if (ALibrariesAlone) {
        arguments = {"/proc/self/exe", LibrariesAlone, dialect, input.fileName().toStdString()};
    } else {
        arguments = {SORVANEL_CONVERTER_PROGRAM};
        for (const QString &argument :
             ConverterArguments(ADialect, TConversionPurpose::Preview, ConverterMemoryMiB))
            arguments.push_back(argument.toStdString());
    }
    long peakKiB = 0;
    for (auto _ : AState) {
        rusage usage{};
        const int status = RunWithInput(arguments, input.fileName(), usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            AState.SkipWithError(WIFSIGNALED(status) ? ("signal " + std::to_string(WTERMSIG(status))).c_str()
                                                     : ("status " + std::to_string(status)).c_str());
            return;
        }
        peakKiB = std::max(peakKiB, usage.ru_maxrss);
    }
    AState.counters["peak_MiB"] = double(peakKiB) / 1024;
}

void PeakShapes(benchmark::internal::Benchmark *ABench)
{
    ABench->ArgNames({"shape", "bytes"})->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int shape = 0; shape < int(std::size(Shapes)); ++shape)
        for (qint64 size : {1310720, 5242880})
            ABench->Args({shape, size});
}

} // namespace

BENCHMARK_CAPTURE(BM_Converter, DaringFireball, TMarkdownDialect::DaringFireball)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Converter, CommonMark, TMarkdownDialect::CommonMark)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_InProcess, DaringFireball, TMarkdownDialect::DaringFireball)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_InProcess, CommonMark, TMarkdownDialect::CommonMark)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Peak, DaringFireball/Converter, TMarkdownDialect::DaringFireball, false)->Apply(PeakShapes);
BENCHMARK_CAPTURE(BM_Peak, DaringFireball/LibrariesAlone, TMarkdownDialect::DaringFireball, true)
    ->Apply(PeakShapes);
BENCHMARK_CAPTURE(BM_Peak, CommonMark/Converter, TMarkdownDialect::CommonMark, false)->Apply(PeakShapes);
BENCHMARK_CAPTURE(BM_Peak, CommonMark/LibrariesAlone, TMarkdownDialect::CommonMark, true)->Apply(PeakShapes);

int main(int argc, char **argv)
{
    // The libraries alone, in a process of their own (BM_Peak).
    if (argc == 4 && std::strcmp(argv[1], LibrariesAlone) == 0)
        return RunLibrariesAlone(MarkdownDialectOf(std::atoi(argv[2])), argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
