#pragma once

#include "platform/Random.h"

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <memory>
#include <stdexcept>

struct evp_cipher_st;

// Failure of the cryptographic layer: bad hexadecimal input, a key that cannot be made,
// a failed engine call or a cipher text that does not decrypt.
class ECryptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Turns a text into a printable encrypted form and back under a pass phrase.
//
// Stored form, lower-case hexadecimal, two digits a byte: the UTF-8 salt (SaltLength
// characters), then the initialisation vector as one 16-byte block, then the AES-256-CBC
// cipher text with PKCS#7 padding. The key is the 32 ASCII bytes of
// Md5HexOfText(salt + pass phrase).
class TTavroWinCrypt {
public:
    // The random source draws the salt and the initialisation vector.
    explicit TTavroWinCrypt(std::shared_ptr<platform::IRandom> ARandom = platform::DefaultRandom());

    QStringConverter::Encoding StringEncoding = QStringConverter::Utf8;
    int SaltLength = 16;

    QString AlgorithmName() const;

    // Draws a fresh initialisation vector into iv and returns the cipher bytes.
    QByteArray Encrypt(const QByteArray &MsgBuf, const QByteArray &key, QByteArray &iv);
    // Returns the plain bytes with the padding removed; raises on any failure.
    QByteArray Decrypt(const QByteArray &EncryptMsgBuf, const QByteArray &key, const QByteArray &iv);

    QString EncryptString(const QString &SourceSrc, const QString &Passwd);
    // False when the cipher text does not decrypt or is not UTF-8 (varStr then unchanged);
    // raises ECryptError when the stored form is not hexadecimal.
    bool DecryptString(const QString &EncryptStr, const QString &Passwd, QString &varStr);

private:
    QByteArray DeriveKey(const QString &salt, const QString &Passwd) const;
    QByteArray Encode(const QString &text) const;
    bool DecodeStrict(const QByteArray &bytes, QString &text) const;
    QString RandomSalt();

    struct TCipherFree {
        void operator()(evp_cipher_st *cipher) const;
    };

    std::shared_ptr<platform::IRandom> FRandom;
    std::unique_ptr<evp_cipher_st, TCipherFree> AlgorithmProvider;
};

// MD5 of the UTF-8 bytes of text as 32 lower-case hexadecimal digits.
QString Md5HexOfText(const QString &text);

// What the pass phrase is built from: the filesystem that holds a path.
struct TVolumeFacts {
    QString DriveType;       // always the fixed-disk number
    QString FileSystemName;  // e.g. "ext4"; empty when unknown
    QString MaxComponentLength;
    QString SerialNumber;    // 8 upper-case hexadecimal digits
    QString TotalBytes;
};

// Each fact that cannot be read stays empty.
TVolumeFacts QueryVolumeFacts(const QString &path);
// The facts concatenated in their fixed order, without separators.
QString VolumeFactsText(const TVolumeFacts &facts);
// Md5HexOfText of the volume facts of the filesystem that holds path.
QString BuildMachinePassphrase(const QString &path);

// Stored tokens, under the pass phrase of the volume that holds the program file.
// EncryptToken raises ECryptError on a failure of the cryptographic layer.
QString EncryptToken(const QString &token, const QString &programPath = QString());
// False for anything that does not decrypt, including a token stored in plain text.
bool DecryptToken(const QString &stored, QString &token, const QString &programPath = QString());
