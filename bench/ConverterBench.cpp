// A new note's conversion as the editor runs it: in the converter process, text in and body
// out through its pipes, for a text of short lines (the numbers from 0, one to a line) from
// 20 KB to the 5 MB the editor takes, in both dialects. At about 700,000 such lines (5.1 MB)
// the classic dialect's converter needs more stack than a thread of the program has; the
// converter process gives it enough. InProcess converts on the benchmark's own thread for
// comparison (the classic dialect only up to the size that its stack takes).
//
//   bench_ConverterBench --benchmark_filter='Converter'

#include "app/notes/ConversionProcess.h"
#include "evernote/NoteEnml.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <optional>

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

} // namespace

BENCHMARK_CAPTURE(BM_Converter, DaringFireball, TMarkdownDialect::DaringFireball)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Converter, CommonMark, TMarkdownDialect::CommonMark)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_InProcess, DaringFireball, TMarkdownDialect::DaringFireball)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_InProcess, CommonMark, TMarkdownDialect::CommonMark)->Apply(Sizes);

BENCHMARK_MAIN();
