#pragma once

// Maps plain record types to compact JSON text and back, the way every JSON file
// of the program is stored: one member per field in declared order, member name =
// field name; reading starts from a zeroed record, matches member names without
// regard to letter case and skips members that name no field.
//
// A record opts in by a static JsonFields() that lists its fields in order:
//     static constexpr auto JsonFields() { return std::tuple{TJsonField{"x", &TScrollPos::x}, ...}; }

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <tuple>

// A colour: red in the lowest byte, then green, then blue; system colours are negative.
using TColor = qint32;

template <class R, class T>
struct TJsonField {
    const char *Name;
    T R::*Member;
};

template <class R>
concept JsonRecord = requires { R::JsonFields(); };

namespace jsonmapping {

// ISO 8601 in local time with its offset ("Z" when the offset is 0). An unset
// date-time is written as the zero of the original day count, 1899-12-30 at UTC,
// and that instant reads back as unset.
QString FormatDateTime(const QDateTime &ADateTime);
// Reads that form; a text without offset is UTC. The result is local time.
bool ParseDateTime(const QString &AText, QDateTime &AOut);

void WriteValue(QString &AOut, qint32 AValue);
void WriteValue(QString &AOut, quint8 AValue);
void WriteValue(QString &AOut, qint64 AValue);
void WriteValue(QString &AOut, bool AValue);
void WriteValue(QString &AOut, const QString &AValue);
void WriteValue(QString &AOut, const QDateTime &AValue);
void WriteValue(QString &AOut, const QStringList &AValue);
template <JsonRecord R>
void WriteValue(QString &AOut, const R &ARecord);
template <JsonRecord R>
void WriteValue(QString &AOut, const QList<R> &AList);

// Each reader sets AOut from a JSON value of its kind, or fails with AError.
bool ReadValue(const QJsonValue &AValue, qint32 &AOut, QString &AError);
bool ReadValue(const QJsonValue &AValue, quint8 &AOut, QString &AError);
bool ReadValue(const QJsonValue &AValue, qint64 &AOut, QString &AError);
bool ReadValue(const QJsonValue &AValue, bool &AOut, QString &AError);
bool ReadValue(const QJsonValue &AValue, QString &AOut, QString &AError);
bool ReadValue(const QJsonValue &AValue, QDateTime &AOut, QString &AError);
bool ReadValue(const QJsonValue &AValue, QStringList &AOut, QString &AError);
template <JsonRecord R>
bool ReadValue(const QJsonValue &AValue, R &AOut, QString &AError);
template <JsonRecord R>
bool ReadValue(const QJsonValue &AValue, QList<R> &AOut, QString &AError);

bool ParseObject(const QString &AText, QJsonObject &AOut, QString &AError);

template <JsonRecord R>
void WriteValue(QString &AOut, const R &ARecord)
{
    AOut += QLatin1Char('{');
    bool first = true;
    const auto member = [&](const auto &field) {
        if (!first)
            AOut += QLatin1Char(',');
        first = false;
        WriteValue(AOut, QString::fromLatin1(field.Name));
        AOut += QLatin1Char(':');
        WriteValue(AOut, ARecord.*(field.Member));
    };
    std::apply([&](const auto &...field) { (member(field), ...); }, R::JsonFields());
    AOut += QLatin1Char('}');
}

template <JsonRecord R>
void WriteValue(QString &AOut, const QList<R> &AList)
{
    AOut += QLatin1Char('[');
    for (qsizetype i = 0; i < AList.size(); ++i) {
        if (i > 0)
            AOut += QLatin1Char(',');
        WriteValue(AOut, AList[i]);
    }
    AOut += QLatin1Char(']');
}

template <class T>
bool ReadMember(const QJsonValue &AValue, T &AOut, const char *AName, QString &AError)
{
    // null stands for "no value": the field keeps its zero.
    if (AValue.isNull())
        return true;
    if (ReadValue(AValue, AOut, AError))
        return true;
    AError = QStringLiteral("%1: %2").arg(QLatin1String(AName), AError);
    return false;
}

template <JsonRecord R>
bool ReadObject(const QJsonObject &AObject, R &AOut, QString &AError)
{
    AOut = R{};
    for (auto it = AObject.begin(); it != AObject.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        bool ok = true;
        // The first field whose name matches takes the member; the rest are not looked at.
        const auto match = [&](const auto &field) {
            if (QString::compare(key, QLatin1String(field.Name), Qt::CaseInsensitive) != 0)
                return false;
            ok = ReadMember(value, AOut.*(field.Member), field.Name, AError);
            return true;
        };
        std::apply([&](const auto &...field) { (match(field) || ...); }, R::JsonFields());
        if (!ok)
            return false;
    }
    return true;
}

template <JsonRecord R>
bool ReadValue(const QJsonValue &AValue, R &AOut, QString &AError)
{
    if (!AValue.isObject()) {
        AError = QStringLiteral("object expected");
        return false;
    }
    return ReadObject(AValue.toObject(), AOut, AError);
}

template <JsonRecord R>
bool ReadValue(const QJsonValue &AValue, QList<R> &AOut, QString &AError)
{
    if (!AValue.isArray()) {
        AError = QStringLiteral("array expected");
        return false;
    }
    const QJsonArray array = AValue.toArray();
    QList<R> list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        R item;
        if (!ReadValue(array.at(i), item, AError)) {
            AError = QStringLiteral("[%1]: %2").arg(i).arg(AError);
            return false;
        }
        list.append(std::move(item));
    }
    AOut = std::move(list);
    return true;
}

} // namespace jsonmapping

// The record as compact JSON text.
template <JsonRecord R>
QString RecordToJsonText(const R &ARecord)
{
    QString text;
    jsonmapping::WriteValue(text, ARecord);
    return text;
}

// Reads a JSON object into a record that starts zeroed. On failure AOut keeps what
// it held (so a caller's defaults stay) and AError, when given, says why.
template <JsonRecord R>
bool RecordFromJsonText(const QString &AText, R &AOut, QString *AError = nullptr)
{
    QString error;
    QJsonObject object;
    R record{};
    if (!jsonmapping::ParseObject(AText, object, error) || !jsonmapping::ReadObject(object, record, error)) {
        if (AError)
            *AError = error;
        return false;
    }
    AOut = std::move(record);
    return true;
}
