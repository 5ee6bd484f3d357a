#include "app/notes/ConversionProcess.h"
#include "support/EventWait.h"
#include "support/Sanitizer.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// A converter that crashes, is ended, runs out of its memory or time or cannot be started
// becomes a refusal in plain words that names the reason; an answer counts only with exit
// code 0. Nothing else ends.
TEST(ConversionProcessTest, AConverterThatFailsGivesARefusalThatNamesTheReason)
{
    struct TCase {
        const char *Script;
        const char *Problem;
    };
    const TCase cases[] = {
        {"ulimit -c 0; kill -SEGV $$", "Not converted: the converter stopped (signal 11: a fault, or more than 2,048 MB of memory)"},
        {"ulimit -c 0; kill -XCPU $$", "Not converted: the converter ran out of its 5 minutes"},
        {"kill -KILL $$", "Not converted: the converter was killed from outside (signal 9)"},
        {"exit 4", "Not converted: it needs more than the converter's 2,048 MB of memory"},
        {"exit 3", "Not converted: the text is longer than the 33,554,432 characters the converter takes."},
        // A whole answer, but the write failed on the way: a cut body is never posted.
        {"printf Bbody; exit 5", "Not converted: the converter ended without an answer (exit code 5)."},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Script);
        TConverterCommand failing;
        failing.Program = QStringLiteral("/bin/sh");
        failing.Arguments = {QStringLiteral("-c"), QString::fromLatin1(c.Script)};
        const TConvertedContent content = Convert(failing, QStringLiteral("text"), TMarkdownDialect::CommonMark);
        EXPECT_FALSE(content.Ok);
        EXPECT_TRUE(content.Problem.startsWith(c.Problem)) << content.Problem.toStdString();
        EXPECT_TRUE(content.Problem.endsWith("The text and its draft stay.")) << content.Problem.toStdString();
    }

    TConverterCommand missing;
    missing.Program = QStringLiteral("/nonexistent/sorvanel-convert");
    const TConvertedContent notStarted = Convert(missing, QStringLiteral("text"), TMarkdownDialect::CommonMark);
    EXPECT_FALSE(notStarted.Ok);
    EXPECT_TRUE(notStarted.Problem.contains("could not be started")) << notStarted.Problem.toStdString();
    EXPECT_EQ(TConversionProcess::Running(), 0);

    // The converter's own refusal of a text beyond what it reads.
    const QString tooLong(ConverterTextBytesMax / 2 + 1, u'x');
    const TConvertedContent refused = Convert(Converter(), tooLong, TMarkdownDialect::None);
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Problem.contains("the text is longer than")) << refused.Problem.toStdString();
}

// A text whose conversion needs more memory than the bound is refused for that, while a text
// of the same size that needs little converts under the same bound.
TEST(ConversionProcessTest, ATextThatNeedsMoreMemoryThanTheBoundIsRefusedForIt)
{
    if (testsupport::AddressSanitized)
        GTEST_SKIP() << "the address sanitizer's shadow memory leaves no room for a memory bound";
    // The body of 33 million "<" is 132 million characters of "&lt;": with the text, its copies
    // and the answer's UTF-8 about 600 MB, beyond the bound with any stack the converter takes.
    const TConverterCommand bounded = Converter(400);
    const TConvertedContent small = Convert(bounded, QStringLiteral("a <b> c"), TMarkdownDialect::None);
    EXPECT_TRUE(small.Ok) << small.Problem.toStdString();
    const TConvertedContent large = Convert(bounded, QString(33000000, u'<'), TMarkdownDialect::None);
    EXPECT_FALSE(large.Ok);
    EXPECT_TRUE(large.Problem.startsWith("Not converted: it needs more than the converter's 400 MB of memory"))
        << large.Problem.toStdString();
}

namespace {

// The converter as the program starts it, its standard input left open, so that it waits with
// its bounds set; false when it did not come so far.
bool StartWaiting(QProcess &AProcess, int AMemoryMiB)
{
    AProcess.start(QStringLiteral(SORVANEL_CONVERTER_PROGRAM),
                   ConverterArguments(TMarkdownDialect::CommonMark, TConversionPurpose::Preview, AMemoryMiB));
    return AProcess.waitForStarted();
}

// A line of /proc/<pid>/limits ("Max cpu time  300  300  seconds") as its soft and hard value,
// once the converter has set it.
std::string Limit(qint64 APid, const char *AName, const QString &AWanted)
{
    QString found;
    ProcessEventsUntil(
        [&] {
            QFile file(QStringLiteral("/proc/%1/limits").arg(APid));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            for (const QString &line : QString::fromLatin1(file.readAll()).split(u'\n'))
                if (line.startsWith(QLatin1String(AName)))
                    found = line.mid(26).simplified().section(u' ', 0, 1);
            return found == AWanted;
        },
        10000);
    return found.toStdString();
}

} // namespace

// The converter bounds its own processor time, memory and core dumps.
TEST(ConversionProcessTest, TheConverterBoundsItsTimeAndMemory)
{
    QProcess converter;
    ASSERT_TRUE(StartWaiting(converter, 320));
    const qint64 pid = converter.processId();
    const QString cpu = QStringLiteral("%1 %1").arg(ConverterCpuSeconds);
    EXPECT_EQ(Limit(pid, "Max cpu time", cpu), cpu.toStdString());
    EXPECT_EQ(Limit(pid, "Max core file size", "0 0"), "0 0");
    if (!testsupport::AddressSanitized) {
        const QString memory = QStringLiteral("%1 %1").arg(qint64(320) << 20);
        EXPECT_EQ(Limit(pid, "Max address space", memory), memory.toStdString());
    }
    converter.kill();
    converter.waitForFinished();
}

// A converter whose program has gone (killed, so that nothing of it could stop the converter)
// ends with it: nothing waits for its answer. This process takes the orphaned converter as its
// child to see how it ended.
TEST(ConversionProcessTest, TheConverterEndsWithTheProgram)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int input[2];
    int output[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    // The stand-in for the program: a shell that starts the converter with this process's pipe
    // as its input, which stays open, says its process id and waits.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, input[0], 3);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<QByteArray> arguments = {"/bin/sh", "-c", "\"$@\" <&3 3<&- & echo $!; wait", "sh",
                                         SORVANEL_CONVERTER_PROGRAM};
    for (const QString &argument :
         ConverterArguments(TMarkdownDialect::CommonMark, TConversionPurpose::Preview, ConverterMemoryMiB))
        arguments.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t program = 0;
    const int spawned = posix_spawn(&program, "/bin/sh", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    ASSERT_EQ(spawned, 0);

    QByteArray said;
    char c = 0;
    while (read(output[0], &c, 1) == 1 && c != '\n')
        said += c;
    close(output[0]);
    const pid_t converter = said.toInt();
    ASSERT_GT(converter, 0) << said.toStdString();
    // Once its time is bounded, the converter has asked to end with its program.
    const QString cpu = QStringLiteral("%1 %1").arg(ConverterCpuSeconds);
    EXPECT_EQ(Limit(converter, "Max cpu time", cpu), cpu.toStdString());

    kill(program, SIGKILL);
    int status = 0;
    waitpid(program, &status, 0);
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = waitpid(converter, &status, WNOHANG) == converter;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended) << "the converter outlived its program";
    if (ended) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
        kill(converter, SIGKILL);
        waitpid(converter, &status, 0);
    }
    close(input[1]);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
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
