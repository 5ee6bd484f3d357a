#pragma once

#include "evernote/NoteConversion.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <functional>

class QProcess;

// One conversion of a new note's text in the converter process (sorvanel-convert,
// NoteConversion.h). Whoever waits for the answer owns the object: freeing it kills the
// process, so a conversion that nobody waits for any more stops at once and frees its CPU
// and memory. A crash of the converter, its memory bound or its time bound reach the owner
// as a refusal in plain words.

// The converter to start: its program, the arguments before the conversion's own, and the
// memory it may take.
struct TConverterCommand {
    QString Program;
    QStringList Arguments;
    int MemoryMiB = ConverterMemoryMiB;
};

// The converter that lies beside the program (a build tree), else the installed one.
TConverterCommand InstalledConverter();

class TConversionProcess : public QObject {
    Q_OBJECT

public:
    using TOnDone = std::function<void(const TConvertedContent &AContent)>;

    TConversionProcess(TConverterCommand ACommand, QObject *AParent);
    ~TConversionProcess() override;

    // Converts AText; AOnDone runs once, later, on the main thread, unless the object is
    // freed first.
    void Start(const QString &AText, TMarkdownDialect ADialect, TConversionPurpose APurpose, TOnDone AOnDone);

    // The converter processes running now, and an end to all of them (the program's end).
    static int Running();
    static void StopAll();

private:
    void ReadOutput();
    void Finished();
    void Fail(const QString &AWhy);
    void Stop();

    TConverterCommand FCommand;
    QProcess *FProcess = nullptr;
    QByteArray FOutput;
    qsizetype FOutputMax = 0;
    TOnDone FOnDone;
};
