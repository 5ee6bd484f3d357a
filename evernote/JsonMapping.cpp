#include "JsonMapping.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimeZone>
#include <QVariant>

#include <cmath>
#include <limits>

namespace jsonmapping {

namespace {

// The zero of the original day count; stands for an unset date-time.
const QDateTime &ZeroDateTime()
{
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
    return zero;
}

bool ReadInteger(const QJsonValue &AValue, qint64 AMin, qint64 AMax, qint64 &AOut, QString &AError)
{
    if (!AValue.isDouble()) {
        AError = QStringLiteral("number expected");
        return false;
    }
    // Integers that fit 64 bits are kept exactly by the parser; others arrive as doubles.
    const QVariant variant = AValue.toVariant();
    qint64 number = 0;
    if (variant.typeId() == QMetaType::LongLong) {
        number = variant.toLongLong();
    } else {
        const double d = AValue.toDouble();
        if (!(d >= -9.2e18 && d <= 9.2e18) || d != std::trunc(d)) {
            AError = QStringLiteral("integer expected");
            return false;
        }
        number = static_cast<qint64>(d);
    }
    if (number < AMin || number > AMax) {
        AError = QStringLiteral("integer out of range");
        return false;
    }
    AOut = number;
    return true;
}

} // namespace

QString FormatDateTime(const QDateTime &ADateTime)
{
    if (!ADateTime.isValid())
        return ZeroDateTime().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz'Z'");
    const QDateTime local = ADateTime.toLocalTime();
    QString text = local.toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz");
    const int offset = local.offsetFromUtc();
    if (offset == 0)
        return text + QLatin1Char('Z');
    const int minutes = qAbs(offset) / 60;
    text += QLatin1Char(offset > 0 ? '+' : '-');
    text += QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return text;
}

bool ParseDateTime(const QString &AText, QDateTime &AOut)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|([+-])(\d{2}):?(\d{2}))?$)"));
    const QRegularExpressionMatch m = pattern.match(AText);
    if (!m.hasMatch())
        return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int msec = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
    if (!date.isValid() || !time.isValid())
        return false;
    int offset = 0;
    if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return false;
        offset = (hours * 60 + minutes) * 60 * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime parsed(date, time, offset == 0 ? QTimeZone::utc() : QTimeZone(offset));
    AOut = parsed == ZeroDateTime() ? QDateTime() : parsed.toLocalTime();
    return true;
}

void WriteValue(QString &AOut, qint32 AValue) { AOut += QString::number(AValue); }
void WriteValue(QString &AOut, quint8 AValue) { AOut += QString::number(AValue); }
void WriteValue(QString &AOut, qint64 AValue) { AOut += QString::number(AValue); }
void WriteValue(QString &AOut, bool AValue) { AOut += AValue ? QLatin1String("true") : QLatin1String("false"); }

void WriteValue(QString &AOut, const QString &AValue)
{
    AOut += QLatin1Char('"');
    for (const QChar c : AValue) {
        switch (c.unicode()) {
        case '"': AOut += QLatin1String("\\\""); break;
        case '\\': AOut += QLatin1String("\\\\"); break;
        case '\b': AOut += QLatin1String("\\b"); break;
        case '\f': AOut += QLatin1String("\\f"); break;
        case '\n': AOut += QLatin1String("\\n"); break;
        case '\r': AOut += QLatin1String("\\r"); break;
        case '\t': AOut += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                AOut += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                AOut += c;
        }
    }
    AOut += QLatin1Char('"');
}

void WriteValue(QString &AOut, const QDateTime &AValue) { WriteValue(AOut, FormatDateTime(AValue)); }

void WriteValue(QString &AOut, const QStringList &AValue)
{
    AOut += QLatin1Char('[');
    for (qsizetype i = 0; i < AValue.size(); ++i) {
        if (i > 0)
            AOut += QLatin1Char(',');
        WriteValue(AOut, AValue[i]);
    }
    AOut += QLatin1Char(']');
}

bool ReadValue(const QJsonValue &AValue, qint32 &AOut, QString &AError)
{
    qint64 n = 0;
    if (!ReadInteger(AValue, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), n, AError))
        return false;
    AOut = static_cast<qint32>(n);
    return true;
}

bool ReadValue(const QJsonValue &AValue, quint8 &AOut, QString &AError)
{
    qint64 n = 0;
    if (!ReadInteger(AValue, 0, 255, n, AError))
        return false;
    AOut = static_cast<quint8>(n);
    return true;
}

bool ReadValue(const QJsonValue &AValue, qint64 &AOut, QString &AError)
{
    return ReadInteger(AValue, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), AOut,
                       AError);
}

bool ReadValue(const QJsonValue &AValue, bool &AOut, QString &AError)
{
    if (!AValue.isBool()) {
        AError = QStringLiteral("true or false expected");
        return false;
    }
    AOut = AValue.toBool();
    return true;
}

bool ReadValue(const QJsonValue &AValue, QString &AOut, QString &AError)
{
    if (!AValue.isString()) {
        AError = QStringLiteral("string expected");
        return false;
    }
    AOut = AValue.toString();
    return true;
}

bool ReadValue(const QJsonValue &AValue, QDateTime &AOut, QString &AError)
{
    if (AValue.isDouble()) {
        qint64 msec = 0;
        if (!ReadValue(AValue, msec, AError))
            return false;
        AOut = QDateTime::fromMSecsSinceEpoch(msec, QTimeZone::utc()).toLocalTime();
        return true;
    }
    if (!AValue.isString() || !ParseDateTime(AValue.toString(), AOut)) {
        AError = QStringLiteral("date-time expected");
        return false;
    }
    return true;
}

bool ReadValue(const QJsonValue &AValue, QStringList &AOut, QString &AError)
{
    if (!AValue.isArray()) {
        AError = QStringLiteral("array expected");
        return false;
    }
    QStringList list;
    const QJsonArray array = AValue.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isString()) {
            AError = QStringLiteral("[%1]: string expected").arg(i);
            return false;
        }
        list.append(array.at(i).toString());
    }
    AOut = std::move(list);
    return true;
}

bool ParseObject(const QString &AText, QJsonObject &AOut, QString &AError)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(AText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        AError = QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset);
        return false;
    }
    if (!document.isObject()) {
        AError = QStringLiteral("object expected");
        return false;
    }
    AOut = document.object();
    return true;
}

} // namespace jsonmapping
