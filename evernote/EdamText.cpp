/*
 * Converts text between the service's UTF-8 byte strings and Qt strings.
 */
#include "EdamText.h"

QString EdamToQString(const std::string &AText)
{
    return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

std::string QStringToEdam(const QString &AText)
{
    return AText.toStdString();
}
