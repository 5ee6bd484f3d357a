#include "HashHex.h"

namespace {

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QByteArray HexToHashBytes(const QString &AHex)
{
    constexpr int kHashSize = 16;
    QByteArray bytes(kHashSize, '\0');
    for (int i = 0; i < kHashSize && 2 * i + 1 < AHex.size(); ++i) {
        const int hi = HexDigit(AHex[2 * i]);
        const int lo = HexDigit(AHex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            break;
        bytes[i] = static_cast<char>(hi * 16 + lo);
    }
    return bytes;
}

QString HashBytesToHex(const QByteArray &ABytes)
{
    return QString::fromLatin1(ABytes.toHex());
}
