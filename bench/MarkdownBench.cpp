// A new note's body from Markdown that looks like raw HTML gone wrong: runs of "<", "[x](" and
// "<a href=" without their ends, as pasted text can hold; runs of "`" and brackets nested
// deep ("[[[x]]]"), which Discount also follows far; and one raw HTML tag with as many
// attributes as the size allows, each of another name, in lines the editor takes. The whole
// conversion (the dialect's converter and the reduction to ENML) for both dialects on the same text, from 20 KB to the
// 5 MB that the editor and the hand-over accept; each size is four times the one before, so
// a linear conversion takes about four times as long per step. Runs of "\\[" (each "[" after
// an escaped backslash, so no escape itself) and a link's address with many '"' in it
// ("[x](a \"b\"b\"b...)") are slow in the classic dialect alone. MarkdownToHtml times the
// converters alone, HtmlToEnmlBody the reduction alone (on the classic dialect's HTML).
// HTML blocks without their end ("<div>" and a blank line, repeated) the classic dialect
// refuses beyond a small size, as the converter does before converting ("refused" in the label:
// the time is the refusal's); "[a](<b" and "[a" repeated and a comment holding a tag of many
// attributes before the tag of as many as the size allows are converted. An old HTML page's
// paragraphs ("<p>" without its end tag, a blank line after each), the same as a code sample
// (indented), and 520 "<div>" without their end followed by blank lines up to the size: the
// classic dialect converts the first up to the size where its search for the blocks' ends
// takes seconds and refuses it beyond, the second at every size, the third only while small.
// MarkdownToHtml and HtmlToEnmlBody skip a text that the converter refuses ("refused").
//
//   bench_MarkdownBench --benchmark_filter='DaringFireball/pattern:./bytes:(20480|81920)/'
// keeps to the small sizes.
//
// Tables in the CommonMark dialect have shapes of their own: a "padded table" (a header of
// many columns, its delimiter row and three times as many one-letter lines, each padded to
// the header's width: 10, 20 and 40 KB), a "wide table" (header, delimiter row and one body
// row, each as wide as the size allows) and a "wide row" (a table of two columns whose one
// body row is as wide as the size allows), from 20 KB to 5 MB.
//
//   bench_MarkdownBench --benchmark_filter='CommonMarkTable/.*/shape:1/'
// keeps to the wide table.
//
// Within one paragraph the CommonMark dialect has shapes of its own too: declarations, processing
// instructions and CDATA sections that never end ("a <!A ", "a <? ", "a <![CDATA[ " repeated) and
// images that never close before links that do ("![[]()" repeated), from 80 KB to 5 MB.

#include "evernote/EnmlDtd.h"
#include "evernote/NoteEnml.h"

#include <FakeEnml.h>

#include <benchmark/benchmark.h>

#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// "[[]]" stands for brackets nested as deep as the size allows, "<p a1 a2>" for one start tag
// with that many attributes, "[x](a \"b" for that link's opening, '"b' repeated and ")",
// "<!-- <i> --><p a1 a2>" for a comment holding a tag of 300 attributes before that start tag;
// the others are repeated ("<div>\n\n": HTML blocks without their end, one to a paragraph).
const char *const Patterns[] = {"<",
                                "[x](",
                                "<a href=",
                                "`",
                                "[[]]",
                                "<p a1 a2>",
                                "\\\\[",
                                "[x](a \"b",
                                "<div>\n\n",
                                "[a](<b",
                                "<!-- <i> --><p a1 a2>",
                                "[a",
                                "<p>old page\n\n",
                                "    <p>old page\n\n",
                                "<div>\n\n then \n"};

// A tag of 300 attributes in a comment, which the HTML parser does not read as a tag.
QString Decoy()
{
    QString text = QStringLiteral("<!-- <i");
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral(" d%1").arg(i);
    return text + QStringLiteral("> -->\n\n");
}

// The pattern as a benchmark's label, on one line.
const char *Label(int APattern)
{
    static const QList<QByteArray> labels = [] {
        QList<QByteArray> result;
        for (const char *pattern : Patterns)
            result << QByteArray(pattern).replace("\n", "\\n");
        return result;
    }();
    return labels[APattern].constData();
}

// <p a1="x" a2="x" ... >words</p>, 100 attributes to a line.
QString ManyAttributes(qint64 ASize)
{
    const QString end = QStringLiteral(">words</p>\n");
    QString text = QStringLiteral("<p");
    text.reserve(ASize);
    for (int i = 1;; ++i) {
        const QString attribute = (i % 100 == 0 ? QStringLiteral("\na%1=\"x\"") : QStringLiteral(" a%1=\"x\"")).arg(i);
        if (text.size() + attribute.size() + end.size() > ASize)
            break;
        text += attribute;
    }
    return text + end;
}

QString Repeated(const char *APattern, qint64 ASize)
{
    if (std::strcmp(APattern, "<p>old page\n\n") == 0 || std::strcmp(APattern, "    <p>old page\n\n") == 0) {
        const QString indent = APattern[0] == ' ' ? QStringLiteral("    ") : QString();
        QString text;
        for (int i = 0; text.size() < ASize; ++i)
            text += indent + QStringLiteral("<p>This is paragraph %1 of an old page, it has no end tag.\n\n").arg(i);
        return text.left(ASize);
    }
    if (std::strcmp(APattern, "<div>\n\n then \n") == 0) {
        const QString blocks = QStringLiteral("<div>\n\n").repeated(int(std::min<qint64>(ASize / 7, 520)));
        return blocks + QString(ASize - blocks.size(), u'\n');
    }
    if (std::strcmp(APattern, "[[]]") == 0)
        return QString(ASize / 2, u'[') + QString(ASize / 2, u']');
    if (std::strcmp(APattern, "<p a1 a2>") == 0)
        return ManyAttributes(ASize);
    if (std::strcmp(APattern, "<!-- <i> --><p a1 a2>") == 0) {
        const QString decoy = Decoy();
        return decoy + ManyAttributes(ASize - decoy.size());
    }
    QString text;
    text.reserve(ASize);
    QString pattern = QString::fromLatin1(APattern);
    const bool quotes = std::strcmp(APattern, "[x](a \"b") == 0;
    if (quotes) {
        text = pattern;
        pattern = QStringLiteral("\"b");
    }
    while (text.size() + pattern.size() + (quotes ? 1 : 0) <= ASize)
        text += pattern;
    if (quotes)
        text += u')';
    return text;
}

const char *const TableShapes[] = {"padded table", "wide table", "wide row"};

QString TableText(int AShape, qint64 ASize)
{
    switch (AShape) {
    case 0: {
        const qint64 columns = ASize / 10;
        return QStringLiteral("a|").repeated(columns) + u'\n' + QStringLiteral("-|").repeated(columns) + u'\n' +
               QStringLiteral("a\n").repeated(3 * columns);
    }
    case 1: {
        const qint64 cells = (ASize - 6) / 6;
        return QStringLiteral("|a").repeated(cells) + QStringLiteral("|\n|") + QStringLiteral("-|").repeated(cells) +
               QStringLiteral("\n|") + QStringLiteral("a|").repeated(cells) + u'\n';
    }
    default: return QStringLiteral("a|b\n-|-\n") + QStringLiteral("a|").repeated((ASize - 8) / 2);
    }
}

void BM_CommonMarkTable(benchmark::State &AState, bool AEnml)
{
    const QString text = TableText(int(AState.range(0)), AState.range(1));
    for (auto _ : AState) {
        if (AEnml)
            benchmark::DoNotOptimize(ContentToEnmlBody(text, TMarkdownDialect::CommonMark));
        else
            benchmark::DoNotOptimize(MarkdownToHtml(text, TMarkdownDialect::CommonMark));
    }
    AState.SetLabel(TableShapes[AState.range(0)]);
    AState.SetBytesProcessed(AState.iterations() * text.size());
}

void TableSizes(benchmark::internal::Benchmark *ABench)
{
    ABench->ArgNames({"shape", "bytes"});
    for (qint64 size : {10000, 20000, 40000})
        ABench->Args({0, size});
    for (int shape = 1; shape < int(std::size(TableShapes)); ++shape)
        for (qint64 size = 20 << 10; size <= 5 << 20; size *= 4)
            ABench->Args({shape, size});
    ABench->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);
}

const char *const InlineShapes[] = {"a <!A ", "a <? ", "a <![CDATA[ ", "![[]()"};

void BM_CommonMarkInline(benchmark::State &AState, bool AEnml)
{
    const char *shape = InlineShapes[AState.range(0)];
    const QString text = QString::fromLatin1(shape).repeated(AState.range(1) / qint64(std::strlen(shape)));
    for (auto _ : AState) {
        if (AEnml)
            benchmark::DoNotOptimize(ContentToEnmlBody(text, TMarkdownDialect::CommonMark));
        else
            benchmark::DoNotOptimize(MarkdownToHtml(text, TMarkdownDialect::CommonMark));
    }
    AState.SetLabel(shape);
    AState.SetBytesProcessed(AState.iterations() * text.size());
}

void InlineSizes(benchmark::internal::Benchmark *ABench)
{
    ABench->ArgNames({"shape", "bytes"});
    for (int shape = 0; shape < int(std::size(InlineShapes)); ++shape)
        for (qint64 size = 80 << 10; size <= 5 << 20; size *= 4)
            ABench->Args({shape, size});
    ABench->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);
}

void BM_ContentToEnmlBody(benchmark::State &AState, TMarkdownDialect ADialect)
{
    const QString text = Repeated(Patterns[AState.range(0)], AState.range(1));
    qint64 bodySize = 0;
    bool refused = false;
    for (auto _ : AState) {
        // As the converter does: a text it refuses is not converted.
        QString refusal;
        const QString converted = ContentToEnmlBody(text, ADialect, refusal);
        refused = !refusal.isEmpty();
        const QString body = refused ? refusal : converted;
        bodySize = body.size();
        benchmark::DoNotOptimize(body);
    }
    if (bodySize == 0)
        AState.SkipWithError("empty body");
    AState.SetLabel(std::string(Label(int(AState.range(0)))) + (refused ? " refused" : ""));
    AState.SetBytesProcessed(AState.iterations() * text.size());
}

void BM_MarkdownToHtml(benchmark::State &AState, TMarkdownDialect ADialect)
{
    const QString text = Repeated(Patterns[AState.range(0)], AState.range(1));
    if (!MarkdownRefusal(text, ADialect).isEmpty()) {
        AState.SkipWithError("refused");
        return;
    }
    for (auto _ : AState)
        benchmark::DoNotOptimize(MarkdownToHtml(text, ADialect));
    AState.SetLabel(Label(int(AState.range(0))));
    AState.SetBytesProcessed(AState.iterations() * text.size());
}

void BM_HtmlToEnmlBody(benchmark::State &AState)
{
    const QString text = Repeated(Patterns[AState.range(0)], AState.range(1));
    if (!MarkdownRefusal(text, TMarkdownDialect::DaringFireball).isEmpty()) {
        AState.SkipWithError("refused");
        return;
    }
    const QString html = MarkdownToHtml(text, TMarkdownDialect::DaringFireball);
    for (auto _ : AState)
        benchmark::DoNotOptimize(HtmlToEnmlBody(html));
    AState.SetLabel(Label(int(AState.range(0))));
    AState.SetBytesProcessed(AState.iterations() * html.size());
}

void BM_EnmlChecks(benchmark::State &AState)
{
    const QByteArray document =
        EnmlDocument(ContentToEnmlBody(Repeated(Patterns[AState.range(0)], AState.range(1)), TMarkdownDialect::CommonMark),
                     {})
            .toUtf8();
    const std::string content = document.toStdString();
    if (!EnmlValidationErrors(document).isEmpty() || !CheckEnml(content).empty()) {
        AState.SkipWithError("refused");
        return;
    }
    for (auto _ : AState) {
        benchmark::DoNotOptimize(EnmlValidationErrors(document));
        benchmark::DoNotOptimize(CheckEnml(content));
    }
    AState.SetLabel(Label(int(AState.range(0))));
    AState.SetBytesProcessed(AState.iterations() * document.size());
}

void Sizes(benchmark::internal::Benchmark *ABench)
{
    ABench->ArgNames({"pattern", "bytes"});
    for (int pattern = 0; pattern < int(std::size(Patterns)); ++pattern)
        for (qint64 size = 20 << 10; size <= 5 << 20; size *= 4)
            ABench->Args({pattern, size});
    ABench->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);
}

} // namespace

BENCHMARK_CAPTURE(BM_ContentToEnmlBody, DaringFireball, TMarkdownDialect::DaringFireball)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ContentToEnmlBody, CommonMark, TMarkdownDialect::CommonMark)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_MarkdownToHtml, DaringFireball, TMarkdownDialect::DaringFireball)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_MarkdownToHtml, CommonMark, TMarkdownDialect::CommonMark)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_CommonMarkTable, MarkdownToHtml, false)->Apply(TableSizes);
BENCHMARK_CAPTURE(BM_CommonMarkTable, ContentToEnmlBody, true)->Apply(TableSizes);
BENCHMARK_CAPTURE(BM_CommonMarkInline, MarkdownToHtml, false)->Apply(InlineSizes);
BENCHMARK_CAPTURE(BM_CommonMarkInline, ContentToEnmlBody, true)->Apply(InlineSizes);
BENCHMARK(BM_HtmlToEnmlBody)->Apply(Sizes);
BENCHMARK(BM_EnmlChecks)->Apply(Sizes);
BENCHMARK_MAIN();
