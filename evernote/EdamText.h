#pragma once

#include <QString>

#include <string>

// Strings cross the service boundary as UTF-8. Real accounts hold invalid sequences, so
// decoding never fails: they become U+FFFD.
QString EdamToQString(const std::string &AText);
std::string QStringToEdam(const QString &AText);
