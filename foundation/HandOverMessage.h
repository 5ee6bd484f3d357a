#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The message a later start hands to the running instance: a topic and its lines,
// as length-prefixed UTF-8, so every character and every empty line arrives as sent.
//   u32 payload size, then the payload:
//   u32 size + topic, u32 line count, then per line u32 size + text (all big-endian)
// The receiver answers with one byte: 1 when the topic took the lines, 0 when not.
namespace handover {

// Larger than any command line the system passes to a program.
constexpr qsizetype kMaxMessageBytes = 4 * 1024 * 1024;

// Empty when the message would exceed kMaxMessageBytes.
QByteArray EncodeMessage(const QString &topic, const QStringList &lines);

enum class TDecodeResult { NeedMore, Done, Bad };

// Takes one whole message off the front of buffer. Bad for a size beyond the limit or
// a payload that does not add up; the buffer is then of no further use.
TDecodeResult TakeMessage(QByteArray &buffer, QString &topic, QStringList &lines);

} // namespace handover
