#include "app/notes/ConversionProcess.h"
#include "support/EventWait.h"
#include "support/Sanitizer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using testsupport::ProcessEventsUntil;

namespace {

TConverterCommand Converter(int AMemoryMiB = ConverterMemoryMiB)
{
    TConverterCommand command;
    command.Program = QStringLiteral(SORVANEL_CONVERTER_PROGRAM);
    command.MemoryMiB = AMemoryMiB;
    return command;
}

TConvertedContent Convert(const TConverterCommand &ACommand, const QString &AText, TMarkdownDialect ADialect,
                          TConversionPurpose APurpose = TConversionPurpose::Post)
{
    std::optional<TConvertedContent> result;
    TConversionProcess conversion(ACommand, nullptr);
    conversion.Start(AText, ADialect, APurpose, [&](const TConvertedContent &AContent) { result = AContent; });
    EXPECT_TRUE(ProcessEventsUntil([&] { return result.has_value(); }, 120000));
    return result.value_or(TConvertedContent{false, {}, QStringLiteral("no answer")});
}

QString Lines(int ACount, const QString &AFirst = {})
{
    QString text = AFirst;
    for (int i = 0; i < ACount; ++i)
        text += QString::number(i) + u'\n';
    return text;
}

// Millions of lines in the classic dialect take minutes with the sanitizer's allocator.
const int ManyLines = testsupport::AddressSanitized ? 100000 : 750000;
const int ManyLineFeeds = testsupport::AddressSanitized ? 100000 : 1048576;

} // namespace

// Texts of very many short lines, which end an 8 MB stack where Discount frees its lines
// one by one, convert in the converter process.
TEST(ConversionProcessTest, TextsOfVeryManyShortLinesConvert)
{
    struct TCase {
        const char *Name;
        QString Text;
        TMarkdownDialect Dialect;
        QString Last;
    };
    const TCase cases[] = {
        {"numbers", Lines(ManyLines), TMarkdownDialect::DaringFireball, QString::number(ManyLines - 1)},
        {"cdef and line feeds", "cdef" + QString(ManyLineFeeds, u'\n'), TMarkdownDialect::DaringFireball, "cdef"},
        {"a and blank lines", "a\n" + QString(1700000, u'\n'), TMarkdownDialect::DaringFireball, "a"},
        {"numbers, CommonMark", Lines(ManyLines), TMarkdownDialect::CommonMark, QString::number(ManyLines - 1)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TConvertedContent content = Convert(Converter(), c.Text, c.Dialect);
        EXPECT_TRUE(content.Ok) << content.Problem.toStdString();
        EXPECT_TRUE(content.Body.contains(c.Last));
    }
}

// What the text is made of reaches the converter unchanged, and its answer comes back: a lone
// surrogate stands as U+FFFD and joins nothing into mark-up, a post too large for the service
// is refused with its size while its preview is shown.
TEST(ConversionProcessTest, TextAndAnswerTravelWhole)
{
    const QString lone = QStringLiteral("a <") + QChar(0xD800) + QStringLiteral("x> b \u00e9\u4e2d");
    const TConvertedContent plain = Convert(Converter(), lone, TMarkdownDialect::None);
    ASSERT_TRUE(plain.Ok) << plain.Problem.toStdString();
    EXPECT_EQ(plain.Body, PlainTextToEnmlBody(lone));
    const TConvertedContent classic = Convert(Converter(), lone, TMarkdownDialect::DaringFireball);
    ASSERT_TRUE(classic.Ok) << classic.Problem.toStdString();
    EXPECT_EQ(classic.Body, ContentToEnmlBody(lone, TMarkdownDialect::DaringFireball));
    EXPECT_TRUE(classic.Body.contains(QStringLiteral("\uFFFD"))) << classic.Body.toStdString();

    const QString large = QString(6 << 20, u'x');
    const TConvertedContent post = Convert(Converter(), large, TMarkdownDialect::None);
    EXPECT_FALSE(post.Ok);
    EXPECT_TRUE(post.Problem.startsWith("The note's content is 6")) << post.Problem.toStdString();
    const TConvertedContent preview = Convert(Converter(), large, TMarkdownDialect::None, TConversionPurpose::Preview);
    EXPECT_TRUE(preview.Ok) << preview.Problem.toStdString();
}

// A converter that crashes, runs out of its memory or cannot be started becomes a refusal in
// plain words; nothing else ends.
TEST(ConversionProcessTest, ACrashOrAMemoryOverrunIsARefusalInWords)
{
    TConverterCommand crashing;
    crashing.Program = QStringLiteral("/bin/sh");
    crashing.Arguments = {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")};
    const TConvertedContent crashed = Convert(crashing, QStringLiteral("text"), TMarkdownDialect::CommonMark);
    EXPECT_FALSE(crashed.Ok);
    EXPECT_TRUE(crashed.Problem.startsWith("Not converted: the converter stopped (signal 11"))
        << crashed.Problem.toStdString();
    EXPECT_TRUE(crashed.Problem.endsWith("The text and its draft stay.")) << crashed.Problem.toStdString();

    TConverterCommand missing;
    missing.Program = QStringLiteral("/nonexistent/sorvanel-convert");
    const TConvertedContent notStarted = Convert(missing, QStringLiteral("text"), TMarkdownDialect::CommonMark);
    EXPECT_FALSE(notStarted.Ok);
    EXPECT_TRUE(notStarted.Problem.contains("could not be started")) << notStarted.Problem.toStdString();
    EXPECT_EQ(TConversionProcess::Running(), 0);

    if (testsupport::AddressSanitized)
        GTEST_SKIP() << "the address sanitizer's shadow memory leaves no room for a memory bound";
    const TConvertedContent overrun = Convert(Converter(320), Lines(750000), TMarkdownDialect::DaringFireball);
    EXPECT_FALSE(overrun.Ok);
    EXPECT_TRUE(overrun.Problem.contains("memory")) << overrun.Problem.toStdString();
}

// Whoever frees the conversion ends its process at once, and the program's end ends all.
TEST(ConversionProcessTest, AConversionNobodyWaitsForEndsAtOnce)
{
    QTemporaryDir dir;
    TConverterCommand waiting;
    waiting.Program = QStringLiteral("/bin/sh");
    waiting.Arguments = {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0/pid\"; exec sleep 600"), dir.path()};
    const QString pidFile = dir.filePath("pid");
    const auto pid = [&] {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    };
    bool answered = false;
    {
        TConversionProcess conversion(waiting, nullptr);
        conversion.Start(QStringLiteral("text"), TMarkdownDialect::CommonMark, TConversionPurpose::Preview,
                         [&](const TConvertedContent &) { answered = true; });
        ASSERT_TRUE(ProcessEventsUntil([&] { return !pid().isEmpty(); }));
        EXPECT_EQ(TConversionProcess::Running(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists("/proc/" + pid()));
    EXPECT_EQ(TConversionProcess::Running(), 0);

    QFile::remove(pidFile);
    TConversionProcess left(waiting, nullptr);
    left.Start(QStringLiteral("text"), TMarkdownDialect::CommonMark, TConversionPurpose::Preview,
               [&](const TConvertedContent &) { answered = true; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return !pid().isEmpty(); }));
    TConversionProcess::StopAll();
    EXPECT_FALSE(QFileInfo::exists("/proc/" + pid()));
    EXPECT_EQ(TConversionProcess::Running(), 0);
    EXPECT_FALSE(answered);
}
