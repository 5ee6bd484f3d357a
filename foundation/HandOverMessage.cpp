/*
 * Builds and parses the hand-over message. Encoding builds the payload first and then prefixes its
 * size. Decoding checks the size prefix against the limit before it waits for more bytes, then
 * parses the payload with a bounds-checking reader. The message is removed from the buffer only
 * when the parse succeeds.
 */
#include "HandOverMessage.h"

#include <QtEndian>

namespace handover {

namespace {

constexpr qsizetype kSizeBytes = 4;

void AppendSize(QByteArray &out, qsizetype size)
{
    char bytes[kSizeBytes];
    // Sizes are written as 32-bit big-endian values.
    qToBigEndian(static_cast<quint32>(size), bytes);
    out.append(bytes, kSizeBytes);
}

void AppendText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    AppendSize(out, utf8.size());
    out.append(utf8);
}

// Reads the payload with bounds checked at every step.
class TPayloadReader {
public:
    explicit TPayloadReader(QByteArrayView data) : FData(data) {}

    bool ReadSize(qsizetype &size)
    {
        if (FData.size() - FPos < kSizeBytes)
            return false;
        // Reads the four bytes in place without needing alignment.
        size = qFromBigEndian<quint32>(FData.data() + FPos);
        FPos += kSizeBytes;
        return true;
    }

    bool ReadText(QString &text)
    {
        qsizetype size = 0;
        // Remaining bytes are compared before slicing, so a size past the end fails instead of
        // reading out of range.
        if (!ReadSize(size) || FData.size() - FPos < size)
            return false;
        text = QString::fromUtf8(FData.sliced(FPos, size));
        FPos += size;
        return true;
    }

    bool AtEnd() const { return FPos == FData.size(); }
    qsizetype Remaining() const { return FData.size() - FPos; }

private:
    QByteArrayView FData;
    qsizetype FPos = 0;
};

} // namespace

QByteArray EncodeMessage(const QString &topic, const QStringList &lines)
{
    QByteArray payload;
    AppendText(payload, topic);
    AppendSize(payload, lines.size());
    for (const QString &line : lines) {
        AppendText(payload, line);
        // Checked after each line, so an oversized list stops early.
        if (payload.size() > kMaxMessageBytes)
            return {};
    }
    // The four-byte prefix counts too: a payload of kMaxMessageBytes - 4 bytes is the largest that
    // passes.
    if (payload.size() + kSizeBytes > kMaxMessageBytes)
        return {};
    QByteArray message;
    message.reserve(payload.size() + kSizeBytes);
    AppendSize(message, payload.size());
    message.append(payload);
    return message;
}

TDecodeResult TakeMessage(QByteArray &buffer, QString &topic, QStringList &lines)
{
    if (buffer.size() < kSizeBytes)
        return TDecodeResult::NeedMore;
    const qsizetype payloadSize = qFromBigEndian<quint32>(buffer.constData());
    // Rejected before waiting for more data, so a large size prefix cannot make the buffer grow
    // toward it.
    if (payloadSize + kSizeBytes > kMaxMessageBytes)
        return TDecodeResult::Bad;
    if (buffer.size() < payloadSize + kSizeBytes)
        return TDecodeResult::NeedMore;

    TPayloadReader reader(QByteArrayView(buffer).sliced(kSizeBytes, payloadSize));
    QString newTopic;
    qsizetype count = 0;
    if (!reader.ReadText(newTopic) || !reader.ReadSize(count))
        return TDecodeResult::Bad;
    // Every line needs at least its size field; this also bounds the list's reservation.
    if (count > reader.Remaining() / kSizeBytes)
        return TDecodeResult::Bad;
    QStringList newLines;
    newLines.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        QString line;
        if (!reader.ReadText(line))
            return TDecodeResult::Bad;
        newLines.append(line);
    }
    // Trailing bytes after the last line also make the message Bad.
    if (!reader.AtEnd())
        return TDecodeResult::Bad;

    // The outputs are assigned only on Done, so a failed parse leaves the caller's topic and lines
    // untouched.
    buffer.remove(0, payloadSize + kSizeBytes);
    topic = newTopic;
    lines = newLines;
    return TDecodeResult::Done;
}

} // namespace handover
