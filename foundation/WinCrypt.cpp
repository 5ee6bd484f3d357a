/*
 * Turns texts into hexadecimal cipher text and back with AES-256-CBC from OpenSSL, and builds the
 * pass phrase for stored tokens from facts about a filesystem. EncryptString draws a salt from the
 * alphabet, derives the key from the MD5 hex of salt plus pass phrase, draws an initialisation
 * vector and concatenates all three as hex. DecryptString cuts the stored form apart by the fixed
 * salt digit count and the vector length. Each instance fetches its cipher once in the constructor
 * and takes the salt and vector from an injected random source. EncryptToken and DecryptToken hash
 * the volume facts of the program file into the pass phrase.
 */
#include "WinCrypt.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <openssl/evp.h>

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>

namespace {

constexpr char SaltAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int SaltAlphabetSize = sizeof(SaltAlphabet) - 1;
// Bytes at or above this bound are drawn again, so every character stays equally likely.
constexpr int SaltByteBound = 256 - 256 % SaltAlphabetSize;
// A sound source almost never needs a second draw; a broken one must not hang us.
constexpr int MaxSaltDraws = 64;
// Windows' DRIVE_FIXED; Linux has no drive types, but the pass phrase keeps its place.
constexpr int FixedDriveType = 3;

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

TCipherContext NewContext()
{
    TCipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw ECryptError("cipher context cannot be made");
    return ctx;
}

const unsigned char *Bytes(const QByteArray &buf)
{
    return reinterpret_cast<const unsigned char *>(buf.constData());
}

// Key and vector lengths are checked first, so a wrong length is reported as such rather than read
// out of bounds. The output gets one spare block because padding can add up to a block when
// encrypting: 20 input bytes need 32 output bytes, and the buffer has 36. It is then cut to the
// bytes actually written.
QByteArray RunCipher(EVP_CIPHER *cipher, bool encrypt, const QByteArray &input, const QByteArray &key,
                     const QByteArray &iv)
{
    if (key.size() != EVP_CIPHER_get_key_length(cipher))
        throw ECryptError("key has the wrong length");
    if (iv.size() != EVP_CIPHER_get_iv_length(cipher))
        throw ECryptError("initialisation vector has the wrong length");
    const TCipherContext ctx = NewContext();
    if (EVP_CipherInit_ex2(ctx.get(), cipher, Bytes(key), Bytes(iv), encrypt ? 1 : 0, nullptr) != 1)
        throw ECryptError("cipher cannot be initialised");
    QByteArray out(input.size() + EVP_CIPHER_get_block_size(cipher), Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), dst, &written, Bytes(input), int(input.size())) != 1)
        throw ECryptError("cipher update failed");
    int last = 0;
    // A wrong key or damaged cipher text usually fails here on the padding check, which throws.
    if (EVP_CipherFinal_ex(ctx.get(), dst + written, &last) != 1)
        throw ECryptError(encrypt ? "encryption failed" : "decryption failed");
    out.truncate(written + last);
    return out;
}

// Even length and nothing but hexadecimal digits; QByteArray::fromHex would skip junk.
QByteArray DecodeHexStrict(QStringView hex)
{
    if (hex.size() % 2 != 0)
        throw ECryptError("hexadecimal text of odd length");
    for (const QChar c : hex) {
        const char16_t u = c.unicode();
        const bool digit = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!digit)
            throw ECryptError("not a hexadecimal text");
    }
    return QByteArray::fromHex(hex.toLatin1());
}

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= u' ';
}

// An empty text counts as blank as well.
bool BlankAfterTrim(const QString &text)
{
    return std::all_of(text.begin(), text.end(), IsBlankOrControl);
}

// The filesystem type as the kernel names it in the mount table, found by device number.
QString FileSystemTypeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The device as "major:minor", the form used in the third field of each mountinfo line.
    const QByteArray device = QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return {};
    // A line: id parent major:minor root mount-point options [optional fields] - type source ...
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields.at(2) != device)
            continue;
        // The fixed fields end at index 5, so the separating "-" is searched from index 6. In "25
        // 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" it sits at index 7 and the type is "ext4".
        const qsizetype dash = fields.indexOf("-", 6);
        if (dash >= 0 && dash + 1 < fields.size())
            return QString::fromUtf8(fields.at(dash + 1));
    }
    return {};
}

} // namespace

void TTavroWinCrypt::TCipherFree::operator()(evp_cipher_st *cipher) const
{
    EVP_CIPHER_free(cipher);
}

// Throws when there is no random source or the cipher cannot be fetched, so every later call can
// use both without checks.
TTavroWinCrypt::TTavroWinCrypt(std::shared_ptr<platform::IRandom> ARandom)
    : FRandom(std::move(ARandom)), AlgorithmProvider(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr))
{
    if (!FRandom)
        throw ECryptError("no random source");
    if (!AlgorithmProvider)
        throw ECryptError("AES-256-CBC is not available");
}

QString TTavroWinCrypt::AlgorithmName() const
{
    return QString::fromLatin1(EVP_CIPHER_get0_name(AlgorithmProvider.get()));
}

// A vector is drawn only for a CBC cipher name, 16 bytes for AES. Otherwise iv stays empty, and
// RunCipher still checks it against the cipher's vector length.
QByteArray TTavroWinCrypt::Encrypt(const QByteArray &MsgBuf, const QByteArray &key, QByteArray &iv)
{
    iv.clear();
    if (AlgorithmName().contains(QLatin1String("CBC"), Qt::CaseInsensitive)) {
        const int length = EVP_CIPHER_get_iv_length(AlgorithmProvider.get());
        iv = FRandom->Bytes(length);
        if (iv.size() != length)
            throw ECryptError("random source failed");
    }
    return RunCipher(AlgorithmProvider.get(), true, MsgBuf, key, iv);
}

QByteArray TTavroWinCrypt::Decrypt(const QByteArray &EncryptMsgBuf, const QByteArray &key, const QByteArray &iv)
{
    return RunCipher(AlgorithmProvider.get(), false, EncryptMsgBuf, key, iv);
}

// An empty text gives an empty stored form, which DecryptString turns back into an empty text.
QString TTavroWinCrypt::EncryptString(const QString &SourceSrc, const QString &Passwd)
{
    if (SourceSrc.isEmpty())
        return {};
    const QString salt = RandomSalt();
    const QByteArray key = DeriveKey(salt, Passwd);
    QByteArray iv;
    const QByteArray cipher = Encrypt(Encode(SourceSrc), key, iv);
    // The vector travels as the first cipher block, so the stored form alone decrypts.
    return QString::fromLatin1(Encode(salt).toHex() + iv.toHex() + cipher.toHex());
}

bool TTavroWinCrypt::DecryptString(const QString &EncryptStr, const QString &Passwd, QString &varStr)
{
    // A blank or empty stored form means an empty value and succeeds without any decryption.
    if (BlankAfterTrim(EncryptStr)) {
        varStr.clear();
        return true;
    }
    // With SaltLength 16 the salt takes the first 32 hex digits. A shorter stored form leaves body
    // empty, which fails the length check below.
    const qsizetype saltDigits = qsizetype(SaltLength) * 2;
    const QStringView stored(EncryptStr);
    QString salt;
    // Hex and salt decoding errors are raised here, outside the try below, as the header states.
    if (!DecodeStrict(DecodeHexStrict(stored.left(saltDigits)), salt))
        throw ECryptError("salt is not a text");
    const QByteArray body = stored.size() > saltDigits ? DecodeHexStrict(stored.mid(saltDigits)) : QByteArray();
    const QByteArray key = DeriveKey(salt, Passwd);

    const int ivLength = EVP_CIPHER_get_iv_length(AlgorithmProvider.get());
    // At least one byte of cipher text must follow the 16-byte vector.
    if (body.size() <= ivLength)
        return false;
    QString plain;
    try {
        if (!DecodeStrict(Decrypt(body.mid(ivLength), key, body.left(ivLength)), plain))
            return false;
    } catch (const ECryptError &) {
        return false;
    }
    varStr = plain;
    return true;
}

QByteArray TTavroWinCrypt::DeriveKey(const QString &salt, const QString &Passwd) const
{
    // The MD5 hex is 32 ASCII characters; under UTF-8 that is 32 bytes, exactly an AES-256 key. An
    // encoding with wider units gives another length and throws.
    const QByteArray key = Encode(Md5HexOfText(salt + Passwd));
    if (key.size() != EVP_CIPHER_get_key_length(AlgorithmProvider.get()))
        throw ECryptError("key cannot be made");
    return key;
}

QByteArray TTavroWinCrypt::Encode(const QString &text) const
{
    QStringEncoder encoder(StringEncoding);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        throw ECryptError("text cannot be encoded");
    return bytes;
}

bool TTavroWinCrypt::DecodeStrict(const QByteArray &bytes, QString &text) const
{
    // Stateless, so every call decodes its bytes on their own, and a failure leaves text
    // untouched.
    QStringDecoder decoder(StringEncoding, QStringConverter::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    text = decoded;
    return true;
}

QString TTavroWinCrypt::RandomSalt()
{
    QString salt;
    salt.reserve(SaltLength);
    // Each draw asks only for the characters still missing. An empty draw fails at once, and the
    // call that starts draw 64 throws, so a source that keeps yielding bytes of 248 or more cannot
    // loop forever. The byte 200 gives 200 % 62 = 14, the character 'e'.
    for (int draw = 0; salt.size() < SaltLength; ++draw) {
        const QByteArray drawn = FRandom->Bytes(SaltLength - int(salt.size()));
        if (drawn.isEmpty() || draw == MaxSaltDraws)
            throw ECryptError("random source failed");
        for (const char b : drawn) {
            const int value = static_cast<unsigned char>(b);
            if (value < SaltByteBound)
                salt.append(QLatin1Char(SaltAlphabet[value % SaltAlphabetSize]));
        }
    }
    return salt;
}

QString Md5HexOfText(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The filesystem name is looked up before the empty-path check; for an empty path its stat fails
// and it stays empty too.
TVolumeFacts QueryVolumeFacts(const QString &path)
{
    TVolumeFacts facts;
    facts.DriveType = QString::number(FixedDriveType);
    facts.FileSystemName = FileSystemTypeOf(path);
    struct statvfs vfs {};
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &vfs) != 0)
        return facts;
    facts.MaxComponentLength = QString::number(vfs.f_namemax);
    // The filesystem id is 64 bits here; folding keeps both halves in a 32-bit serial.
    const quint64 fsid = vfs.f_fsid;
    // An id of 0x0000000100000002 folds to 1 ^ 2 = 3 and is shown as "00000003".
    const quint32 serial = quint32(fsid) ^ quint32(fsid >> 32);
    facts.SerialNumber = QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper();
    // The size is blocks times fragment size: 1000 blocks of 4096 bytes give "4096000".
    facts.TotalBytes = QString::number(quint64(vfs.f_blocks) * quint64(vfs.f_frsize));
    return facts;
}

QString VolumeFactsText(const TVolumeFacts &facts)
{
    return facts.DriveType + facts.FileSystemName + facts.MaxComponentLength + facts.SerialNumber
           + facts.TotalBytes;
}

// The phrase changes with any of the facts, so a token stored under one volume does not decrypt
// when the program file lies on another.
QString BuildMachinePassphrase(const QString &path)
{
    return Md5HexOfText(VolumeFactsText(QueryVolumeFacts(path)));
}

namespace {

QString ProgramPathOr(const QString &programPath)
{
    return programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath;
}

} // namespace

// Each call makes its own cipher instance with the default random source.
QString EncryptToken(const QString &token, const QString &programPath)
{
    TTavroWinCrypt crypt;
    return crypt.EncryptString(token, BuildMachinePassphrase(ProgramPathOr(programPath)));
}

// The constructor and hex errors raise ECryptError as well, and all of them are caught here and
// turned into false.
bool DecryptToken(const QString &stored, QString &token, const QString &programPath)
{
    try {
        TTavroWinCrypt crypt;
        return crypt.DecryptString(stored, BuildMachinePassphrase(ProgramPathOr(programPath)), token);
    } catch (const ECryptError &) {
        return false;
    }
}
