#pragma once

#include <QByteArray>
#include <QString>

// Resource hashes travel as 16 raw MD5 bytes on the wire and as lower-case
// hexadecimal text in file names and note mark-up.

// Two hex digits per byte, either case; conversion stops at the first pair that is
// not two hex digits, leaving the remaining bytes 0. Always 16 bytes.
QByteArray HexToHashBytes(const QString &AHex);

// Lower-case hexadecimal text of the bytes.
QString HashBytesToHex(const QByteArray &ABytes);
