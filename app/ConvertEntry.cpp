// sorvanel-convert: the program's converter process. It turns one new note's text into its
// ENML body (NoteConversion.h): the text comes on stdin, the answer goes to stdout. The
// libraries it runs cannot be interrupted and may take long, recurse deep or allocate much on
// odd text, so they run here, where the program can end them at any moment, where the
// memory and CPU time are bounded and where a crash ends nothing but this process.

#include "evernote/NoteConversion.h"

#include <QStringList>

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Discount frees its list of lines recursively: a 5 MB text of short lines needs about 32 MB
// of stack; the rest is headroom for the HTML parser and our own writer.
constexpr size_t StackBytes = size_t(256) << 20;

struct TJob {
    QString Text;
    TConverterOptions Options;
    QByteArray Answer;
    bool OutOfMemory = false;
};

void *RunJob(void *AJob)
{
    auto *job = static_cast<TJob *>(AJob);
    try {
        job->Answer = EncodeConverterAnswer(ConvertNoteContent(job->Text, job->Options.Dialect, job->Options.Purpose));
    } catch (const std::bad_alloc &) {
        job->OutOfMemory = true;
    }
    return nullptr;
}

// 0 when the whole text is read, else the exit code that tells why not.
int ReadAll(int AFd, QByteArray &ABytes)
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(AFd, chunk, sizeof chunk);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ConverterExitReadFailed;
        }
        if (ABytes.size() + n > ConverterTextBytesMax)
            return ConverterExitTextTooLong;
        ABytes.append(chunk, n);
    }
}

bool WriteAll(int AFd, const QByteArray &ABytes)
{
    qsizetype done = 0;
    while (done < ABytes.size()) {
        const ssize_t n = write(AFd, ABytes.constData() + done, size_t(ABytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

void SetLimit(int AResource, rlim_t AValue)
{
    const rlimit limit{AValue, AValue};
    setrlimit(AResource, &limit);
}

} // namespace

int main(int argc, char **argv)
{
    // Nothing waits for a conversion once the program has gone.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    TJob job;
    if (!ReadConverterArguments(arguments, job.Options)) {
        std::fputs("sorvanel-convert is started by Sorvanel for one conversion; it takes no other arguments.\n",
                   stderr);
        return ConverterExitBadArguments;
    }
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's shadow memory alone is larger than any bound.
    SetLimit(RLIMIT_AS, rlim_t(job.Options.MemoryMiB) << 20);
#endif
    SetLimit(RLIMIT_CPU, ConverterCpuSeconds);
    SetLimit(RLIMIT_CORE, 0);

    QByteArray input;
    if (const int failed = ReadAll(STDIN_FILENO, input))
        return failed;
    job.Text = DecodeConverterText(input);
    input = QByteArray();

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, StackBytes);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, RunJob, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0)
        return ConverterExitNoMemory;
    pthread_join(thread, nullptr);
    // A library that ran out of memory may have left its state half made: no clean-up of it.
    if (job.OutOfMemory)
        std::_Exit(ConverterExitNoMemory);
    // The program takes the answer only with exit code 0; the normal end lets a sanitizer
    // build check for leaks and report them in the exit code.
    return WriteAll(STDOUT_FILENO, job.Answer) ? 0 : ConverterExitWriteFailed;
}
