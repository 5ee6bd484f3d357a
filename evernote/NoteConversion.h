#pragma once

#include "NoteEnml.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Turning a new note's text into its ENML body, and how the program asks the converter
// process (sorvanel-convert) for it. The converters and the HTML parser under them are
// libraries that cannot be interrupted and whose time, stack and memory depend on the text,
// so the program runs them in that process, which it can end at any moment and whose crash
// or memory overrun ends nothing else.

// What the body is for: a post checks it against the service's limits, a preview shows it.
enum class TConversionPurpose { Post, Preview };

// The converted body, or why there is none (in plain words, for the editor's status line).
struct TConvertedContent {
    bool Ok = false;
    QString Body;
    QString Problem;
};

// The work of the converter process: the body of AText in ADialect. For a post the body must
// also fit the service's content limit and validate against the ENML 2 DTD.
TConvertedContent ConvertNoteContent(const QString &AText, TMarkdownDialect ADialect, TConversionPurpose APurpose);

// The converter's command-line arguments for one conversion; AMemoryMiB bounds its memory.
QStringList ConverterArguments(TMarkdownDialect ADialect, TConversionPurpose APurpose, int AMemoryMiB);

// The converter's options as read back from its arguments; false on anything else.
struct TConverterOptions {
    TMarkdownDialect Dialect = TMarkdownDialect::None;
    TConversionPurpose Purpose = TConversionPurpose::Preview;
    int MemoryMiB = 0;
};
bool ReadConverterArguments(const QStringList &AArguments, TConverterOptions &AOptions);

// The text travels as UTF-16 code units, so that nothing of it (a lone surrogate) changes on
// the way; the answer as a kind byte ('B' body, 'R' refusal) followed by UTF-8.
QByteArray EncodeConverterText(const QString &AText);
QString DecodeConverterText(const QByteArray &ABytes);
QByteArray EncodeConverterAnswer(const TConvertedContent &AContent);
// False when the bytes are no complete answer.
bool DecodeConverterAnswer(const QByteArray &ABytes, TConvertedContent &AContent);

// The converter's exit codes besides 0 (its answer is written whole) and a crash's signal.
constexpr int ConverterExitBadArguments = 2;
constexpr int ConverterExitTextTooLong = 3;  // more than ConverterTextBytesMax
constexpr int ConverterExitNoMemory = 4;     // the work needs more memory than its bound
constexpr int ConverterExitWriteFailed = 5;  // the answer may have gone out cut
constexpr int ConverterExitReadFailed = 6;

// The memory the converter may take by default, the most text it reads, and the processor
// time one conversion may take: nothing the editor takes comes near it on a normal machine;
// it ends a conversion of a shape that nothing bounds yet instead of letting it run.
constexpr int ConverterMemoryMiB = 2048;
constexpr qsizetype ConverterTextBytesMax = 64 * 1024 * 1024;
constexpr int ConverterCpuSeconds = 300;

// Why the service would refuse a content of ABytes bytes (UTF-8), or an empty text.
QString ContentSizeProblem(qint64 ABytes);
