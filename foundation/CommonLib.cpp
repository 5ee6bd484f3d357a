/*
 * General helpers for text, numbers, dates, files and paths on a POSIX system, built on Qt, with
 * libc, std::filesystem and iconv where Qt lacks a call. Text files pass through DecodeBytes and
 * EncodeText, which map TTextEncoding to Qt codecs, or to iconv for UTF-7. LoadTextFromFile can
 * detect a byte order mark. SaveTextToFile either appends or hands the bytes to
 * ReplaceFileContent, which writes through QSaveFile. Folders made here get mode 0700, and file
 * size and time lookups go through TFindFirst. The date formatter takes the locale's separators
 * from FirstSeparator.
 */
#include "CommonLib.h"

#include "CommonClass.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool IsLowControl(QChar c)
{
    // Every code unit up to and including the space counts, so tabs and line breaks are trimmed
    // too.
    return c.unicode() <= 0x20;
}

// The text without U+0000..U+0020 at both ends.
QString TrimLowControls(const QString &AText)
{
    qsizetype start = 0;
    qsizetype end = AText.size();
    while (start < end && IsLowControl(AText.at(start)))
        ++start;
    while (end > start && IsLowControl(AText.at(end - 1)))
        --end;
    return AText.mid(start, end - start);
}

fs::path ToFsPath(const QString &APath)
{
    // QFile::encodeName gives std::filesystem the same name bytes that Qt would use.
    return fs::path(QFile::encodeName(APath).toStdString());
}

// A file descriptor that closes itself.
class TFd {
public:
    explicit TFd(int AFd) : FFd(AFd) {}
    ~TFd()
    {
        // A negative descriptor means the open failed, and there is nothing to close.
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }

private:
    int FFd;
};

// UTF-7 is not among Qt's codecs; glibc's iconv converts it.
bool IconvConvert(const char *ATo, const char *AFrom, const QByteArray &AIn, QByteArray &AOut)
{
    iconv_t cd = iconv_open(ATo, AFrom);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    QByteArray out;
    // iconv moves a non-const input pointer forward, so it works on a copy of the bytes.
    QByteArray in = AIn;
    char *inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char buffer[4096];
    bool ok = true;
    for (;;) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // Once the input is used up, a call with null input flushes any pending shift state into
        // the buffer.
        const size_t r = inLeft ? iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft)
                                : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        // Whatever was converted is kept, even when the call reports an error.
        out.append(buffer, qsizetype(sizeof buffer - outLeft));
        if (r == size_t(-1)) {
            // E2BIG only means the buffer filled up; the next pass starts with an empty buffer and
            // goes on.
            if (errno == E2BIG)
                continue;
            ok = false;
            break;
        }
        // The loop ends once a flush call adds nothing more.
        if (inLeft == 0 && outPtr == buffer)
            break;
    }
    iconv_close(cd);
    // On failure AOut keeps its earlier value.
    if (ok)
        AOut = out;
    return ok;
}

// A leading U+FEFF is text like any other here: marks are handled by the callers.
constexpr auto KeepBom = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

QString Decode(QStringConverter::Encoding AEncoding, const QByteArray &ABytes)
{
    return QStringDecoder(AEncoding, KeepBom).decode(ABytes);
}

QByteArray Encode(QStringConverter::Encoding AEncoding, const QString &AText)
{
    return QStringEncoder(AEncoding, KeepBom).encode(AText);
}

bool DecodeBytes(const QByteArray &ABytes, TTextEncoding AEncoding, QString &AText)
{
    switch (AEncoding) {
    case TTextEncoding::Detect:
    case TTextEncoding::Utf8:
        // Lenient: invalid sequences become U+FFFD.
        AText = Decode(QStringConverter::Utf8, ABytes);
        return true;
    case TTextEncoding::Utf16LE:
        AText = Decode(QStringConverter::Utf16LE, ABytes);
        return true;
    case TTextEncoding::Utf16BE:
        AText = Decode(QStringConverter::Utf16BE, ABytes);
        return true;
    case TTextEncoding::Latin1:
        AText = QString::fromLatin1(ABytes);
        return true;
    case TTextEncoding::Utf7: {
        QByteArray utf16;
        if (!IconvConvert("UTF-16LE", "UTF-7", ABytes, utf16))
            return false;
        // There are two bytes per code unit, so 6 bytes give 3 QChars.
        AText = QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
        return true;
    }
    }
    // Reached only for a value outside the enumeration.
    return false;
}

bool EncodeText(const QString &AText, TTextEncoding AEncoding, QByteArray &ABytes)
{
    switch (AEncoding) {
    case TTextEncoding::Detect:
    case TTextEncoding::Utf8:
        ABytes = AText.toUtf8();
        return true;
    case TTextEncoding::Utf16LE:
        ABytes = Encode(QStringConverter::Utf16LE, AText);
        return true;
    case TTextEncoding::Utf16BE:
        ABytes = Encode(QStringConverter::Utf16BE, AText);
        return true;
    case TTextEncoding::Latin1:
        ABytes = AText.toLatin1();
        return true;
    case TTextEncoding::Utf7: {
        // Qt has no UTF-7 encoder, so the text's UTF-16 code units go to iconv as raw bytes, two
        // per unit.
        const QByteArray utf16(reinterpret_cast<const char *>(AText.utf16()), AText.size() * 2);
        return IconvConvert("UTF-7", "UTF-16LE", utf16, ABytes);
    }
    }
    return false;
}

// The first separator character of a locale's short format, or the fallback.
QString FirstSeparator(const QString &AFormat, const QString &AFallback)
{
    bool inQuote = false;
    bool seenField = false;
    for (const QChar c : AFormat) {
        // Literal text in single quotes is skipped; each quote toggles the state.
        if (c == QLatin1Char('\'')) {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote)
            continue;
        if (c.isLetter()) {
            seenField = true;
            continue;
        }
        // Only a non-letter after the first field counts, so leading punctuation and spaces are
        // passed over. For example, "dd.MM.yyyy" gives "." and "M/d/yy" gives "/".
        if (seenField && !c.isSpace())
            return QString(c);
    }
    // A format with no separator between fields, such as "HHmm", gives the fallback.
    return AFallback;
}

QDateTime DayZero()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

// Makes each missing folder of a path with mode 0700.
bool MakePrivatePath(const QString &APath)
{
    const QString clean = QDir::cleanPath(APath);
    // A path that is already a folder is accepted whatever its mode.
    if (QFileInfo(clean).isDir())
        return true;
    const QStringList parts = clean.split(QLatin1Char('/'));
    QString current = clean.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        // The path is built one component at a time from "/" or from the relative start, so "/a/b"
        // tries "/a", then "/a/b".
        current = current.isEmpty() || current.endsWith(QLatin1Char('/')) ? current + part
                                                                          : current + QLatin1Char('/') + part;
        if (QFileInfo(current).isDir())
            continue;
        // EEXIST is accepted when the folder appears between the check and mkdir; the final isDir
        // decides the result.
        if (::mkdir(QFile::encodeName(current).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(clean).isDir();
}

} // namespace

// ---- Texts ----------------------------------------------------------------

bool IsEmptyText(const QString &AText, bool ATrim)
{
    // Without trimming, only zero-length text is empty. With trimming, text made only of
    // U+0000..U+0020 also counts as empty.
    if (!ATrim)
        return AText.isEmpty();
    for (const QChar c : AText)
        if (!IsLowControl(c))
            return false;
    return true;
}

bool IsNotEmptyText(const QString &AText, bool ATrim)
{
    return !IsEmptyText(AText, ATrim);
}

QString TrimChars(const QString &AText, const QString &AChars, bool ALeft, bool ARight)
{
    if (AText.isEmpty())
        return AText;
    qsizetype start = 0;
    if (ALeft)
        while (start < AText.size() && AChars.contains(AText.at(start)))
            ++start;
    // end is inclusive. When the left trim consumes everything, end falls below start and the
    // result is empty. For example, TrimChars("--a-", "-", true, true) gives "a".
    qsizetype end = AText.size() - 1;
    if (ARight)
        while (end >= start && AChars.contains(AText.at(end)))
            --end;
    if (end < start)
        return QString();
    return AText.mid(start, end - start + 1);
}

QString StringReplaceEx(const QString &AText, const QString &AOld, const QString &ANew,
                        bool ACaseSensitive, bool AReplaceAll)
{
    // An empty pattern would match at every position, so the text comes back unchanged.
    if (AOld.isEmpty())
        return AText;
    const Qt::CaseSensitivity cs = ACaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (AReplaceAll) {
        QString result = AText;
        return result.replace(AOld, ANew, cs);
    }
    // Only the first match is replaced, at its position and over the pattern's length.
    const qsizetype at = AText.indexOf(AOld, 0, cs);
    if (at < 0)
        return AText;
    QString result = AText;
    return result.replace(at, AOld.size(), ANew);
}

QString IfThenText(bool ACondition, const QString &ATrue, const QString &AFalse)
{
    return ACondition ? ATrue : AFalse;
}

int IfThenInt(bool ACondition, int ATrue, int AFalse)
{
    return ACondition ? ATrue : AFalse;
}

bool TextInArray(const QString &AText, const QStringList &AList)
{
    for (const QString &item : AList)
        if (item == AText)
            return true;
    return false;
}

QString RandomText(int ACount, const QString &AAlphabet)
{
    if (ACount <= 0 || AAlphabet.isEmpty())
        return QString();
    QString result;
    result.reserve(ACount);
    auto *generator = QRandomGenerator::global();
    for (int i = 0; i < ACount; ++i)
        result.append(AAlphabet.at(qsizetype(generator->bounded(quint32(AAlphabet.size())))));
    return result;
}

int CompareLogical(const QString &A, const QString &B)
{
    // One collator per thread: QCollator is not safe to share, and making one per call is slow.
    thread_local QCollator collator = [] {
        // The C locale collates by code point, without numeric mode: use English rules there.
        const QLocale system;
        QCollator c{system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system};
        // Numeric mode compares runs of digits as numbers, so "file2" sorts before "file10".
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(A, B);
}

// ---- Numbers, sizes and dates ------------------------------------------------

QString FormatThousands(qint64 AValue, const QLocale &ALocale)
{
    if (AValue == 0)
        return QStringLiteral("0");
    QLocale locale = ALocale;
    // Clearing OmitGroupSeparator makes the locale's group separator appear; 1234567 in an English
    // locale gives "1,234,567".
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(AValue).trimmed();
}

QString FormatByteSize(qint64 ASize, bool AUseMB, bool AUseGB, bool ANoBlank, const QLocale &ALocale)
{
    // A negative size gives empty text.
    if (ASize < 0)
        return QString();
    const QString blank = ANoBlank ? QString() : QStringLiteral(" ");
    // Sizes round up, so any size above a threshold shows at least 2 units. For example, 1025
    // bytes gives (1025 + 1023) / 1024 = 2, "2 KB", while 1024 bytes stays "1024 B".
    const auto roundUp = [](qint64 value, qint64 divisor) { return (value + divisor - 1) / divisor; };
    // Larger units are tried first, each only when its flag is on. ANoBlank drops the space
    // between the number and the unit.
    if (AUseGB && ASize > 1024000000LL)
        return FormatThousands(roundUp(ASize, 1024000000LL), ALocale) + blank + QStringLiteral("GB");
    if (AUseMB && ASize > 1024000LL)
        return FormatThousands(roundUp(ASize, 1024000LL), ALocale) + blank + QStringLiteral("MB");
    if (ASize > 1024)
        return FormatThousands(roundUp(ASize, 1024), ALocale) + blank + QStringLiteral("KB");
    return QString::number(ASize) + blank + QStringLiteral("B");
}

QString LocaleDateSeparator(const QLocale &ALocale)
{
    return FirstSeparator(ALocale.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
}

QString LocaleTimeSeparator(const QLocale &ALocale)
{
    return FirstSeparator(ALocale.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
}

QString FormatDateTimeText(const QString &APattern, const QDateTime &AMoment, const QLocale &ALocale)
{
    const QDate date = AMoment.date();
    const QTime time = AMoment.time();
    const QString dateSep = LocaleDateSeparator(ALocale);
    const QString timeSep = LocaleTimeSeparator(ALocale);
    // padded(7, 2) gives "07".
    const auto padded = [](int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); };

    QString out;
    QChar lastToken;
    qsizetype i = 0;
    const qsizetype n = APattern.size();
    while (i < n) {
        const QChar c = APattern.at(i);
        // Text in double or single quotes is copied without its quotes. An unclosed quote runs to
        // the end of the pattern.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = APattern.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? n : close;
            out += APattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // Letters are case-insensitive, and a run of the same letter forms one token: "yyyy" has
        // run 4.
        const QChar token = c.toLower();
        qsizetype run = 1;
        while (i + run < n && APattern.at(i + run).toLower() == token)
            ++run;

        bool handled = true;
        switch (token.unicode()) {
        case 'y':
            // A run of one or two gives the last two digits of the year; longer runs give the full
            // year padded to four.
            out += run <= 2 ? padded(date.year() % 100, 2) : padded(date.year(), 4);
            break;
        case 'm':
            // m or mm right after an hour token means minutes, so "hh:mm" shows minutes while
            // "yyyy/mm/dd" shows the month. The letter n always means minutes.
            if (run <= 2 && lastToken == QLatin1Char('h'))
                out += run == 1 ? QString::number(time.minute()) : padded(time.minute(), 2);
            else if (run == 1)
                out += QString::number(date.month());
            else if (run == 2)
                out += padded(date.month(), 2);
            else
                out += ALocale.monthName(date.month(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case 'd':
            // d and dd give the day number, ddd and dddd the weekday name, and five or more the
            // locale's short or long date.
            if (run == 1)
                out += QString::number(date.day());
            else if (run == 2)
                out += padded(date.day(), 2);
            else if (run <= 4)
                out += ALocale.dayName(date.dayOfWeek(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            else
                out += ALocale.toString(date, run == 5 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case 'h':
            out += run == 1 ? QString::number(time.hour()) : padded(time.hour(), 2);
            break;
        case 'n':
            out += run == 1 ? QString::number(time.minute()) : padded(time.minute(), 2);
            break;
        case 's':
            out += run == 1 ? QString::number(time.second()) : padded(time.second(), 2);
            break;
        case 'z':
            // z and zz give milliseconds unpadded; zzz and longer pad them to three digits.
            out += run < 3 ? QString::number(time.msec()) : padded(time.msec(), 3);
            break;
        default:
            handled = false;
        }
        if (handled) {
            // Only tokens and plain letters update lastToken, so a ":" between h and m leaves the
            // minutes rule in force.
            lastToken = token;
            i += run;
            continue;
        }
        // A slash or colon outside quotes becomes the locale's date or time separator.
        if (c == QLatin1Char('/'))
            out += dateSep;
        else if (c == QLatin1Char(':'))
            out += timeSep;
        else {
            out += c;
            if (c.isLetter())
                lastToken = token;
        }
        ++i;
    }
    return out;
}

bool IsPositiveDateTime(const QDateTime &AMoment)
{
    // The moment must be valid and strictly later than DayZero; DayZero itself does not count.
    return AMoment.isValid() && AMoment > DayZero();
}

QString FormatDateTimeRelative(const QDateTime &AMoment, const QDateTime &AReference,
                               bool AEmptyWhenNotPositive, const QString &ASameDay,
                               const QString &ASameYear, const QString &AOther, const QLocale &ALocale)
{
    if (AEmptyWhenNotPositive && !IsPositiveDateTime(AMoment))
        return QString();
    // An invalid reference, or one not later than DayZero, means now.
    const QDateTime reference = IsPositiveDateTime(AReference) ? AReference : QDateTime::currentDateTime();
    const QDate a = AMoment.date();
    const QDate b = reference.date();
    // The pattern is chosen by calendar date: same day, else same year, else AOther.
    if (a == b)
        return FormatDateTimeText(ASameDay, AMoment, ALocale);
    if (a.year() == b.year())
        return FormatDateTimeText(ASameYear, AMoment, ALocale);
    return FormatDateTimeText(AOther, AMoment, ALocale);
}

QString ShortDateText(const QDateTime &AMoment, const QDateTime &AReference, const QLocale &ALocale)
{
    // Unlike FormatDateTimeRelative, only an invalid reference or exactly DayZero means now.
    const QDateTime reference =
        (!AReference.isValid() || AReference == DayZero()) ? QDateTime::currentDateTime() : AReference;
    // The reference's year gives month and padded day; other years also show the full year first.
    const QString pattern = AMoment.date().year() == reference.date().year() ? QStringLiteral("m/dd")
                                                                            : QStringLiteral("yyyy/mm/dd");
    return FormatDateTimeText(pattern, AMoment, ALocale);
}

// ---- Text files ---------------------------------------------------------------

bool LoadTextFromFile(const QString &AFileName, QString &AText, TTextEncoding AEncoding)
{
    const QFileInfo info(AFileName);
    // A missing path or a folder fails before any open.
    if (!info.exists() || info.isDir())
        return false;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    // A read error fails the load instead of returning part of the file.
    if (file.error() != QFileDevice::NoError)
        return false;

    TTextEncoding encoding = AEncoding;
    qsizetype markLength = 0;
    if (encoding == TTextEncoding::Detect) {
        // Detection reads up to four bytes, so shorter content, an empty file included, fails
        // here.
        if (data.size() < 4)
            return false;
        const auto *b = reinterpret_cast<const unsigned char *>(data.constData());
        // Checked in order: the UTF-8 mark, the UTF-16LE mark, then the UTF-7 mark. Anything else
        // is read as UTF-8 with no bytes skipped.
        if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            encoding = TTextEncoding::Utf8;
            markLength = 3;
        } else if (b[0] == 0xFF && b[1] == 0xFE) {
            encoding = TTextEncoding::Utf16LE;
            markLength = 2;
        } else if (b[0] == 0x2B && b[1] == 0x2F && b[2] == 0x76) {
            encoding = TTextEncoding::Utf7;
            markLength = 4;
        } else {
            encoding = TTextEncoding::Utf8;
        }
    }
    QString text;
    // The mark is cut off before decoding and never reaches the text. With an explicit encoding,
    // nothing is cut.
    if (!DecodeBytes(data.mid(markLength), encoding, text))
        return false;
    // AText changes only on success.
    AText = text;
    return true;
}

QFileDevice::Permissions SecretFileMode()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

bool SaveTextToFile(const QString &AFileName, const QString &AText, bool AAppend, TTextEncoding AEncoding,
                    std::optional<QFileDevice::Permissions> AMode)
{
    QByteArray bytes;
    if (!EncodeText(AText, AEncoding, bytes))
        return false;

    // Appending needs an existing file; otherwise the whole file is written anew through
    // ReplaceFileContent.
    if (AAppend && QFileInfo::exists(AFileName)) {
        QFile file(AFileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        // A given mode is applied to the existing file before any bytes are added.
        if (AMode && !file.setPermissions(*AMode))
            return false;
        // Success needs every byte written and the flush to succeed.
        return file.write(bytes) == bytes.size() && file.flush();
    }

    return ReplaceFileContent(AFileName, bytes, AMode);
}

bool ReplaceFileContent(const QString &AFileName, const QByteArray &ABytes,
                        std::optional<QFileDevice::Permissions> AMode, QString *AError)
{
    // QSaveFile writes through a symbolic link to its target. One planted in the
    // program's folders must not redirect the write to any file of the user's: refused.
    if (QFileInfo(AFileName).isSymLink()) {
        const QString reason = QStringLiteral("it is a symbolic link");
        qWarning("%s not saved: %s", qUtf8Printable(AFileName), qUtf8Printable(reason));
        if (AError)
            *AError = reason;
        return false;
    }
    // Unbuffered, so a write the file system refuses fails here: a buffered QSaveFile
    // commits after a failed flush and puts an empty file in place.
    QSaveFile file(AFileName);
    const auto fail = [&] {
        // errno is read first, before cancelWriting or the warning can change it.
        const int error = errno;
        // When errno is 0, QSaveFile's own message is used.
        const QString reason = error != 0 ? qt_error_string(error) : file.errorString();
        file.cancelWriting();
        qWarning("%s not saved: %s", qUtf8Printable(AFileName), qUtf8Printable(reason));
        if (AError)
            *AError = reason;
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail();
    // A failed mode change stops the save before any byte is written.
    if (AMode && !file.setPermissions(*AMode))
        return fail();
    if (file.write(ABytes) != ABytes.size() || !file.flush())
        return fail();
    // commit moves the written file into place; when it fails, the target keeps its old content.
    if (!file.commit()) {
        qWarning("%s not saved: %s", qUtf8Printable(AFileName), qUtf8Printable(file.errorString()));
        if (AError)
            *AError = file.errorString();
        return false;
    }
    return true;
}

// ---- Files --------------------------------------------------------------------

bool MakePrivateFolder(const QString &APath)
{
    if (APath.isEmpty())
        return false;
    // A relative path is made absolute first, so the walk upward ends at "/".
    const QString path = QDir::cleanPath(QDir(APath).absolutePath());
    QStringList missing;
    for (QString folder = path; !QFileInfo(folder).isDir(); folder = QFileInfo(folder).path()) {
        // The walk fails when something other than a folder stands on the path, or when it can go
        // no higher without finding a folder.
        if (QFileInfo(folder).exists() || folder == QFileInfo(folder).path())
            return false;
        // Folders are collected deepest first and prepended, so mkdir runs from the outermost
        // missing folder inward.
        missing.prepend(folder);
    }
    for (const QString &folder : missing)
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    // A symbolic link in the folder's place would take what is written there to wherever
    // it points: refused, as links in the place of the program's files are.
    const QFileInfo made(path);
    return made.isDir() && !made.isSymLink();
}

bool CopyFileForce(const QString &ASource, const QString &ATarget, bool AOverwrite, bool AForce)
{
    const fs::path source = ToFsPath(ASource);
    const fs::path target = ToFsPath(ATarget);
    // copy_file fails when the target exists and overwrite is off. Copying the time afterwards is
    // best effort and does not affect the result.
    const auto copy = [&](bool overwrite) {
        std::error_code ec;
        const auto options = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
        if (!fs::copy_file(source, target, options, ec) || ec)
            return false;
        // Newer-file copying compares modification times, so the copy keeps the source's.
        const auto time = fs::last_write_time(source, ec);
        if (!ec)
            fs::last_write_time(target, time, ec);
        return true;
    };
    if (copy(AOverwrite))
        return true;
    if (!AForce)
        return false;
    // Only a file of its own is made writable: a mode set through a link would land on
    // whatever the link names.
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(target, ec)))
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
    // The retry always overwrites, whatever AOverwrite was.
    return copy(true);
}

bool DeleteFileForce(const QString &AFileName)
{
    const QFileInfo info(AFileName);
    // A real folder is never deleted here. A symbolic link to a folder is removed as a link.
    if (info.isDir() && !info.isSymLink())
        return false;
    // Unlike the original platform, a file's own mode never stops its deletion here;
    // only the folder's does, which no attribute change of the file can mend.
    return ::unlink(QFile::encodeName(AFileName).constData()) == 0;
}

bool IsReadOnlyFile(const QString &AFileName)
{
    struct stat st {};
    if (::stat(QFile::encodeName(AFileName).constData(), &st) != 0)
        return false;
    // stat follows links, so a link reports its target's mode. A path that stat cannot read counts
    // as not read-only.
    return (st.st_mode & S_IWUSR) == 0;
}

qint64 GetFileSize64(const QString &AFileName)
{
    // Files only, so a folder or a missing path gives -1. A name with * or ? measures the first
    // match in name order.
    TFindFirst find(AFileName, true, false);
    if (find.FileFind())
        return find.SearchRec().Size;
    return -1;
}

QDateTime GetFileDateTime(const QString &AFileName)
{
    // Files and folders both count; nothing found gives an invalid QDateTime.
    TFindFirst find(AFileName, true, true);
    if (find.FileFind())
        return find.SearchDateTime();
    return QDateTime();
}

bool SetFileDateTime(const QString &AFileName, const QDateTime &AMoment)
{
    if (!AMoment.isValid())
        return false;
    const QDateTime local = AMoment.toLocalTime();
    const QDate date = local.date();
    // Moments outside the years 1980..2107, in local time, are refused.
    if (date.year() < 1980 || date.year() > 2107)
        return false;
    // The stored form keeps whole seconds rounded down to an even number.
    const QTime t = local.time();
    // For example, 10:15:37 is stored as 10:15:36.
    const QDateTime stored(date, QTime(t.hour(), t.minute(), t.second() & ~1));

    // Opening for writing makes a file the user cannot write fail. O_NONBLOCK keeps the open from
    // waiting on a FIFO.
    const TFd fd(::open(QFile::encodeName(AFileName).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time alone; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    // Whole seconds since the epoch of the rounded local moment, with nanoseconds cleared.
    times[1].tv_sec = time_t(stored.toSecsSinceEpoch());
    times[1].tv_nsec = 0;
    return ::futimens(fd.Get(), times) == 0;
}

bool IsSameFile(const QString &APathA, const QString &APathB)
{
    // Both paths are opened and compared by device and inode, so two names for one file match. A
    // path that cannot be opened gives false.
    const TFd a(::open(QFile::encodeName(APathA).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const TFd b(::open(QFile::encodeName(APathB).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!a.Valid() || !b.Valid())
        return false;
    struct stat sa {};
    struct stat sb {};
    if (::fstat(a.Get(), &sa) != 0 || ::fstat(b.Get(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool CreateHardLink(const QString &ATarget, const QString &ALinkName)
{
    std::error_code ec;
    // This fails when the link name already exists; any error code gives false.
    fs::create_hard_link(ToFsPath(ATarget), ToFsPath(ALinkName), ec);
    return !ec;
}

QString ResolveShortcut(const QString &AFileName)
{
    const QFileInfo info(AFileName);
    // Only a symbolic link resolves. canonicalFilePath follows the chain to its end and is empty
    // when the final target is missing.
    if (!info.isSymLink())
        return QString();
    return info.canonicalFilePath();
}

// ---- Folders and paths --------------------------------------------------------

QString JoinPathParts(const QStringList &AParts, bool ATrailingSeparator)
{
    if (AParts.isEmpty())
        return QString();
    const QChar sep = QLatin1Char('/');
    QString result = AParts.first();
    for (qsizetype i = 1; i < AParts.size(); ++i) {
        // A separator is added only where the left part does not already end in one, and leading
        // separators of later parts stay. For example, {"a/", "b"} gives "a/b".
        if (!result.endsWith(sep))
            result += sep;
        result += AParts.at(i);
    }
    if (ATrailingSeparator && !result.endsWith(sep))
        result += sep;
    return result;
}

QString ExpandEnvText(const QString &AText)
{
    QString out;
    qsizetype i = 0;
    while (i < AText.size()) {
        // Names sit between pairs of percent signs, so "%HOME%/x" expands HOME. An unpaired % and
        // everything after it are copied as they are.
        const qsizetype open = AText.indexOf(QLatin1Char('%'), i);
        if (open < 0) {
            out += AText.mid(i);
            break;
        }
        const qsizetype close = AText.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            out += AText.mid(i);
            break;
        }
        out += AText.mid(i, open - i);
        const QString name = AText.mid(open + 1, close - open - 1);
        const QByteArray key = name.toLocal8Bit();
        // A set, non-empty variable wins. APPDATA and LOCALAPPDATA otherwise fall back to the
        // special folders. An empty or unset name keeps its %...% text, and any other variable set
        // to empty expands to nothing.
        if (!name.isEmpty() && !qEnvironmentVariableIsEmpty(key.constData()))
            out += qEnvironmentVariable(key.constData());
        else if (name.compare(QLatin1String("APPDATA"), Qt::CaseInsensitive) == 0)
            out += SpecialFolderPath(CSIDL_APPDATA);
        else if (name.compare(QLatin1String("LOCALAPPDATA"), Qt::CaseInsensitive) == 0)
            out += SpecialFolderPath(CSIDL_LOCAL_APPDATA);
        else if (name.isEmpty() || !qEnvironmentVariableIsSet(key.constData()))
            out += AText.mid(open, close - open + 1);
        i = close + 1;
    }
    // Low control characters at both ends of the whole result are trimmed, expanded values
    // included.
    return TrimLowControls(out);
}

QString SpecialFolderPath(int AFolderId)
{
    QStandardPaths::StandardLocation location;
    switch (AFolderId) {
    case CSIDL_DESKTOP: location = QStandardPaths::DesktopLocation; break;
    case CSIDL_PERSONAL: location = QStandardPaths::DocumentsLocation; break;
    case CSIDL_MYMUSIC: location = QStandardPaths::MusicLocation; break;
    case CSIDL_MYVIDEO: location = QStandardPaths::MoviesLocation; break;
    case CSIDL_APPDATA: location = QStandardPaths::GenericConfigLocation; break;
    case CSIDL_LOCAL_APPDATA: location = QStandardPaths::GenericDataLocation; break;
    case CSIDL_MYPICTURES: location = QStandardPaths::PicturesLocation; break;
    case CSIDL_PROFILE: location = QStandardPaths::HomeLocation; break;
    default: return QString();
    }
    QString path = QStandardPaths::writableLocation(location);
    // Trailing slashes are dropped, but "/" alone is kept.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString AppDataSubDir(const QString &ASubDir, bool ACreate)
{
    const QString base = SpecialFolderPath(CSIDL_APPDATA);
    if (base.isEmpty())
        return QString();
    const QString path = JoinPathParts({base, ASubDir});
    // The folder is created only on request, and the path is returned either way.
    if (ACreate)
        MakePrivatePath(path);
    return path;
}

QString TempPath()
{
    // The result always ends in "/", since JoinPathParts adds one to a single part.
    return JoinPathParts({QDir::tempPath()}, true);
}

QString TempFileName(const QString &APrefix, const QString &AFolder)
{
    const QString folder = AFolder.isEmpty() ? QDir::tempPath() : AFolder;
    // The prefix is cut to three characters with slashes replaced, so it stays one name inside the
    // folder. QTemporaryFile fills in the XXXXXX.
    QString prefix = APrefix.left(3);
    prefix.replace(QLatin1Char('/'), QLatin1Char('_'));
    QTemporaryFile file(JoinPathParts({folder, prefix + QStringLiteral("XXXXXX.tmp")}));
    // The file stays on disk when the object is destroyed, so the returned name still points to a
    // file.
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    // The full path of the created empty file, or empty text when none could be created.
    return file.fileName();
}

QString ResolveBesideProgramDir(const QString &AProgramDir, const QString &AShareDir)
{
    // A build tree has CMake's cache in the program's folder or a few levels above it.
    QDir dir(AProgramDir);
    for (int level = 0; level < 4; ++level) {
        // Up to four levels are checked, the program folder included. A CMakeCache.txt there marks
        // a build tree, and the program folder is used.
        if (dir.exists(QStringLiteral("CMakeCache.txt")))
            return QDir::cleanPath(AProgramDir);
        if (!dir.cdUp())
            break;
    }
    // With no build tree found, the share folder is used.
    return QDir::cleanPath(AShareDir);
}

QString BesideProgramDir()
{
    // Without an application object, the folder of /proc/self/exe is used.
    const QString programDir = QCoreApplication::instance()
                                   ? QCoreApplication::applicationDirPath()
                                   : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(
                                         QLatin1Char('/'), 0, -2);
    return ResolveBesideProgramDir(programDir, QStringLiteral(SORVANEL_SHARE_DIR));
}

// ---- File URLs and outside names -----------------------------------------------

QUrl FileUrlFromPath(const QString &APath)
{
    return QUrl::fromLocalFile(APath);
}

QString PathFromFileUrl(const QUrl &AUrl)
{
    // Invalid and non-file URLs give empty text.
    if (!AUrl.isValid() || !AUrl.isLocalFile())
        return QString();
    // cleanPath removes "." and ".." parts and doubled slashes.
    return QDir::cleanPath(AUrl.toLocalFile());
}

QString PathFromFileUrl(const QString &AUrl)
{
    return PathFromFileUrl(QUrl(AUrl, QUrl::StrictMode));
}

QString WithoutBidiControls(QString AText)
{
    // The listed code points are removed wherever they occur.
    AText.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
               (u >= 0x2066 && u <= 0x2069);
    });
    return AText;
}

QString OneLineName(const QString &AName, qsizetype AMaxLength)
{
    const QString text = WithoutBidiControls(AName);
    QString name;
    name.reserve(text.size());
    bool folding = false;
    for (const QChar c : text) {
        // Control characters, line separators and paragraph separators count as breaks, and a run
        // of them becomes one space.
        const bool lineBreak = c.category() == QChar::Other_Control || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator;
        if (lineBreak && !folding)
            name += u' ';
        else if (!lineBreak)
            name += c;
        folding = lineBreak;
    }
    name = name.trimmed();
    // An AMaxLength below 1 means no limit.
    if (AMaxLength < 1 || name.size() <= AMaxLength)
        return name;
    // One place is kept for the ending character added below. AMaxLength 5 keeps four code units,
    // or three when the fourth is a high surrogate.
    qsizetype keep = AMaxLength - 1;
    if (keep > 0 && name.at(keep - 1).isHighSurrogate())
        --keep; // a character in two code units stays whole or goes whole
    return name.left(keep) + QChar(0x2026);
}

bool IsSafeFileName(const QString &AName)
{
    if (AName.isEmpty() || AName == QLatin1String(".") || AName == QLatin1String(".."))
        return false;
    for (const QChar c : AName) {
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            return false;
    }
    // The limit counts UTF-8 bytes, not characters: 128 two-byte characters make 256 and fail.
    return AName.toUtf8().size() <= 255;
}

QString MakeSafeFileName(const QString &AName, const QString &AFallback)
{
    QString name = AName;
    // Slashes and control characters become underscores. An empty name gives AFallback, and "." or
    // ".." gives "_".
    for (QChar &c : name)
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    if (name.isEmpty())
        return AFallback;
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("_");
    if (name.toUtf8().size() <= 255)
        return name;

    // Shorten the stem, keeping a short extension, without splitting a surrogate pair.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // An ending from the last dot, dot included, of at most 16 code units is kept whole; a dot at
    // the start does not count. Otherwise the whole name is shortened.
    QString ext = (dot > 0 && name.size() - dot <= 16) ? name.mid(dot) : QString();
    QString stem = ext.isEmpty() ? name : name.left(dot);
    // The stem loses one code unit at a time, two for a surrogate pair, until stem and extension
    // fit in 255 UTF-8 bytes.
    const qsizetype budget = 255 - ext.toUtf8().size();
    while (!stem.isEmpty() && stem.toUtf8().size() > budget) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + ext;
}
