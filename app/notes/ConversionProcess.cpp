#include "ConversionProcess.h"

#include "foundation/CommonLib.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <csignal>

namespace {

// Every conversion that runs, so that the program's end stops them all. Main thread only.
QSet<TConversionProcess *> &Live()
{
    static QSet<TConversionProcess *> live;
    return live;
}

// A body for a post is checked against the service's limit in the converter; a preview's
// may be larger, but not without bound, since this process holds it.
constexpr qsizetype PreviewOutputMax = qsizetype(256) << 20;
constexpr qsizetype PostOutputMax = qsizetype(16) << 20;

QString CrashReason(int ASignal, int AMemoryMiB)
{
    switch (ASignal) {
    case SIGXCPU:
        return QStringLiteral("the converter ran out of its %1 minutes; try the other dialect or a shorter text.")
            .arg(ConverterCpuSeconds / 60);
    case SIGKILL:
        // The program's own stop never comes here: that is the system (short of memory) or a user.
        return QStringLiteral("the converter was killed from outside (signal 9), perhaps by the system when it "
                              "ran short of memory.");
    default:
        return QStringLiteral("the converter stopped (signal %1: a fault, or more than %2 MB of memory); "
                              "try the other dialect or a shorter text.")
            .arg(ASignal)
            .arg(FormatThousands(AMemoryMiB));
    }
}

QString ExitReason(int ACode, int AMemoryMiB)
{
    switch (ACode) {
    case ConverterExitNoMemory:
        return QStringLiteral("it needs more than the converter's %1 MB of memory; try the other dialect or a "
                              "shorter text.")
            .arg(FormatThousands(AMemoryMiB));
    case ConverterExitTextTooLong:
        return QStringLiteral("the text is longer than the %1 characters the converter takes.")
            .arg(FormatThousands(ConverterTextBytesMax / qsizetype(sizeof(char16_t))));
    default: return QStringLiteral("the converter ended without an answer (exit code %1).").arg(ACode);
    }
}

QString Unconverted(const QString &AWhy)
{
    return QStringLiteral("Not converted: %1 The text and its draft stay.").arg(AWhy);
}

} // namespace

TConverterCommand InstalledConverter()
{
    TConverterCommand command;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/sorvanel-convert");
    command.Program = QFileInfo(beside).isExecutable() ? beside : QStringLiteral(SORVANEL_CONVERTER);
    return command;
}

TConversionProcess::TConversionProcess(TConverterCommand ACommand, QObject *AParent)
    : QObject(AParent), FCommand(std::move(ACommand))
{
}

TConversionProcess::~TConversionProcess()
{
    Stop();
}

int TConversionProcess::Running()
{
    return int(Live().size());
}

void TConversionProcess::StopAll()
{
    const QSet<TConversionProcess *> live = Live();
    for (TConversionProcess *conversion : live)
        conversion->Stop();
}

void TConversionProcess::Start(const QString &AText, TMarkdownDialect ADialect, TConversionPurpose APurpose,
                               TOnDone AOnDone)
{
    Stop();
    FOnDone = std::move(AOnDone);
    FOutputMax = APurpose == TConversionPurpose::Post ? PostOutputMax : PreviewOutputMax;
    FProcess = new QProcess(this);
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer build lets the converter's reports through: their exit code fails the
    // conversion, and the report tells why.
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
#else
    FProcess->setProcessChannelMode(QProcess::SeparateChannels);
    FProcess->setStandardErrorFile(QProcess::nullDevice());
#endif
    connect(FProcess, &QProcess::readyReadStandardOutput, this, &TConversionProcess::ReadOutput);
    connect(FProcess, &QProcess::finished, this, &TConversionProcess::Finished);
    connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError AError) {
        if (AError == QProcess::FailedToStart)
            Fail(QStringLiteral("the converter (%1) could not be started: %2.")
                     .arg(FCommand.Program, FProcess->errorString()));
    });
    Live().insert(this);
    FProcess->start(FCommand.Program,
                    FCommand.Arguments + ConverterArguments(ADialect, APurpose, FCommand.MemoryMiB));
    // The pipe takes the text as the converter reads it; the event loop goes on meanwhile.
    if (FProcess) {
        FProcess->write(EncodeConverterText(AText));
        FProcess->closeWriteChannel();
    }
}

void TConversionProcess::ReadOutput()
{
    if (!FProcess)
        return;
    FOutput += FProcess->readAllStandardOutput();
    if (FOutput.size() > FOutputMax)
        Fail(QStringLiteral("the converted text is larger than %1 MB.").arg(FOutputMax >> 20));
}

void TConversionProcess::Finished()
{
    if (!FProcess)
        return;
    ReadOutput();
    if (!FProcess)
        return;
    const bool crashed = FProcess->exitStatus() == QProcess::CrashExit;
    const int code = FProcess->exitCode();
    TConvertedContent content;
    if (crashed) {
        Fail(CrashReason(code, FCommand.MemoryMiB));
        return;
    }
    // Only exit code 0 says that the answer went out whole.
    if (code != 0 || !DecodeConverterAnswer(FOutput, content)) {
        Fail(ExitReason(code, FCommand.MemoryMiB));
        return;
    }
    Stop();
    if (TOnDone done = std::exchange(FOnDone, {}))
        done(content);
}

void TConversionProcess::Fail(const QString &AWhy)
{
    Stop();
    TConvertedContent content;
    content.Problem = Unconverted(AWhy);
    if (TOnDone done = std::exchange(FOnDone, {}))
        done(content);
}

void TConversionProcess::Stop()
{
    Live().remove(this);
    FOutput.clear();
    if (!FProcess)
        return;
    QProcess *process = std::exchange(FProcess, nullptr);
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // SIGKILL cannot be ignored: the wait only reaps the process.
        process->waitForFinished(1000);
    }
    process->deleteLater();
}
