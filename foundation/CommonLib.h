#pragma once

// Small stateless helpers used throughout the program: texts, numbers, sizes,
// dates, text files, files, folders and paths. Every helper reports failure by
// its result (false, an empty text, -1 or an invalid date-time) and never throws.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QFileDevice>

#include <optional>

// ---- Texts ----------------------------------------------------------------

// True when the text is empty; with ATrim, after U+0000..U+0020 are removed at both ends.
bool IsEmptyText(const QString &AText, bool ATrim = true);
bool IsNotEmptyText(const QString &AText, bool ATrim = true);

// Removes the listed characters at the chosen ends.
QString TrimChars(const QString &AText, const QString &AChars, bool ALeft, bool ARight);

// Replaces the first occurrence of AOld, or with AReplaceAll every occurrence from
// left to right without overlap. An empty AOld leaves the text as it is.
QString StringReplaceEx(const QString &AText, const QString &AOld, const QString &ANew,
                        bool ACaseSensitive = true, bool AReplaceAll = true);

QString IfThenText(bool ACondition, const QString &ATrue, const QString &AFalse = QString());
int IfThenInt(bool ACondition, int ATrue, int AFalse = 0);

// True when an element equals the text exactly (case-sensitive).
bool TextInArray(const QString &AText, const QStringList &AList);

// ACount characters drawn independently and uniformly from AAlphabet; empty for a
// count of 0 or less or an empty alphabet.
QString RandomText(int ACount, const QString &AAlphabet);

// Natural ("logical") comparison: runs of digits compare by value, letters without
// regard to case. Negative, 0 or positive.
int CompareLogical(const QString &A, const QString &B);

// ---- Numbers, sizes and dates ------------------------------------------------

// A size in B, KB, MB or GB with divisors 1024, 1,024,000 and 1,024,000,000, rounded
// up; empty for a negative size.
QString FormatByteSize(qint64 ASize, bool AUseMB = false, bool AUseGB = false, bool ANoBlank = false,
                       const QLocale &ALocale = QLocale());

// The value with the locale's thousands separator; "0" for 0.
QString FormatThousands(qint64 AValue, const QLocale &ALocale = QLocale());

// The program's date patterns: yyyy (yy), m/mm (mmm/mmmm names), d/dd (ddd/dddd names,
// ddddd/dddddd the locale's short/long date), h/hh, n/nn, s/ss, z/zzz, letters in either
// case, a run of one letter read as one field; "m" or "mm" after an hour means minutes;
// "/" is the locale's date separator and ":" its time separator; text in double or
// single quotes is copied without its quotes; every other character is copied. The
// moment is formatted as it stands, in its own time spec.
QString FormatDateTimeText(const QString &APattern, const QDateTime &AMoment,
                           const QLocale &ALocale = QLocale());

// The locale's separators as the date patterns use them.
QString LocaleDateSeparator(const QLocale &ALocale = QLocale());
QString LocaleTimeSeparator(const QLocale &ALocale = QLocale());

// A moment counts as "not positive" when it is invalid or not after 1899-12-30 00:00
// (day count 0 of the original date representation).
bool IsPositiveDateTime(const QDateTime &AMoment);

// Formats AMoment with ASameDay, ASameYear or AOther depending on how it relates to
// AReference (the current time when AReference is not positive).
QString FormatDateTimeRelative(const QDateTime &AMoment, const QDateTime &AReference,
                               bool AEmptyWhenNotPositive, const QString &ASameDay,
                               const QString &ASameYear, const QString &AOther,
                               const QLocale &ALocale = QLocale());

// "m/dd" when the moment lies in the reference's year, else "yyyy/mm/dd"; an invalid
// reference means today.
QString ShortDateText(const QDateTime &AMoment, const QDateTime &AReference = QDateTime(),
                      const QLocale &ALocale = QLocale());

// ---- Text files ---------------------------------------------------------------

enum class TTextEncoding {
    Detect,   // reading: byte-order-mark detection; writing: UTF-8
    Utf8,
    Utf16LE,
    Utf16BE,
    Utf7,
    Latin1,
};

// Reads a whole text file. Without an encoding the first four bytes choose it
// (EF BB BF UTF-8, FF FE UTF-16 LE, 2B 2F 76 UTF-7, else UTF-8 without a mark), so a
// file under four bytes fails. Invalid UTF-8 decodes to U+FFFD. AText is set only
// on success.
bool LoadTextFromFile(const QString &AFileName, QString &AText,
                      TTextEncoding AEncoding = TTextEncoding::Detect);

// Writes (or with AAppend appends) the text without a byte-order mark. A new or
// replaced file is written atomically; AMode, when given, is the file's mode (0600
// for files that hold secrets). Folders are not created.
bool SaveTextToFile(const QString &AFileName, const QString &AText, bool AAppend = false,
                    TTextEncoding AEncoding = TTextEncoding::Detect,
                    std::optional<QFileDevice::Permissions> AMode = std::nullopt);

// The mode for files that hold secrets (owner read and write only).
QFileDevice::Permissions SecretFileMode();

// Replaces the file with ABytes: written beside it, flushed and checked, then renamed over
// it, so the file is either whole and new or old and untouched, also on a full disk. AMode,
// when given, is the new file's mode. A symbolic link in the file's place is refused, never
// written through. False (with the reason in AError) leaves the old file.
bool ReplaceFileContent(const QString &AFileName, const QByteArray &ABytes,
                        std::optional<QFileDevice::Permissions> AMode = std::nullopt, QString *AError = nullptr);

// ---- Files --------------------------------------------------------------------

// Creates the folder and every missing folder above it, each readable by its owner only
// (0700): the caches hold the notes. Folders that exist keep their modes. True when the
// folder exists afterwards and is not a symbolic link (a link in its place is refused).
bool MakePrivateFolder(const QString &APath);

// Copies a file, keeping its modification time. With AForce a failed copy is tried
// once more after the target has been made writable, now replacing it.
bool CopyFileForce(const QString &ASource, const QString &ATarget, bool AOverwrite = true,
                   bool AForce = true);

// Deletes a file (never a folder); true when it was deleted.
bool DeleteFileForce(const QString &AFileName);

// The file's owner may not write it.
bool IsReadOnlyFile(const QString &AFileName);

// The size of the first file (never a folder) matching the name, which may hold the
// wild cards * and ?; -1 when none matches.
qint64 GetFileSize64(const QString &AFileName);

// The last-write time (local) of the first entry of any kind that matches the name;
// an invalid date-time when none matches.
QDateTime GetFileDateTime(const QString &AFileName);

// Sets the last-write time in whole even seconds (the DOS form, years 1980 to 2107);
// false outside those years, for a missing or read-only file, or on any failure.
bool SetFileDateTime(const QString &AFileName, const QDateTime &AMoment);

// Both paths name one file (same device and inode); false when either cannot be opened.
bool IsSameFile(const QString &APathA, const QString &APathB);

// Makes ALinkName a second name (hard link) of the existing file ATarget; false when
// the link name exists, the file is missing or the two lie on different file systems.
bool CreateHardLink(const QString &ATarget, const QString &ALinkName);

// The final target of a symbolic link; empty for anything else.
QString ResolveShortcut(const QString &AFileName);

// ---- Folders and paths --------------------------------------------------------

// Joins parts with single "/" separators; nothing else is normalised.
QString JoinPathParts(const QStringList &AParts, bool ATrailingSeparator = false);

// Every %NAME% replaced by the environment variable of that name (unknown names stay
// as written), then trimmed. %APPDATA% and %LOCALAPPDATA% fall back to the XDG
// config and data folders when unset.
QString ExpandEnvText(const QString &AText);

// Well-known folders, numbered as the original shell numbered them.
enum TSpecialFolder : int {
    CSIDL_DESKTOP = 0,
    CSIDL_PERSONAL = 5,
    CSIDL_MYMUSIC = 13,
    CSIDL_MYVIDEO = 14,
    CSIDL_APPDATA = 26,
    CSIDL_LOCAL_APPDATA = 28,
    CSIDL_MYPICTURES = 39,
    CSIDL_PROFILE = 40,
};

// The folder's path without a trailing separator; empty for an unknown id.
QString SpecialFolderPath(int AFolderId);

// The user's configuration folder + "/" + ASubDir; with ACreate, missing folders are
// made (mode 0700).
QString AppDataSubDir(const QString &ASubDir, bool ACreate);

// The folder for temporary files, with a trailing separator.
QString TempPath();

// A new, unique, empty file in AFolder (TempPath() when empty) whose name begins with
// the first three characters of APrefix; empty on failure.
QString TempFileName(const QString &APrefix, const QString &AFolder = QString());

// The folder of files that lie "beside the program": the program's own folder when it
// runs from a build tree, else the install prefix's share/sorvanel.
QString BesideProgramDir();
// The rule behind BesideProgramDir, for a given program folder and share folder.
QString ResolveBesideProgramDir(const QString &AProgramDir, const QString &AShareDir);

// ---- File URLs and outside names -----------------------------------------------

// A local path as a file URL, and back. PathFromFileUrl gives the cleaned local path,
// or an empty text for anything but a local file URL.
QUrl FileUrlFromPath(const QString &APath);
QString PathFromFileUrl(const QUrl &AUrl);
QString PathFromFileUrl(const QString &AUrl);

// True when a name from outside (a GUID, hash, shard, user id, attachment name) may
// be used as one path component: not empty, not "." or "..", no "/", no control
// characters, at most 255 bytes in UTF-8.
bool IsSafeFileName(const QString &AName);

// The text without the characters that change the direction of what follows (the
// embeddings, overrides and isolates, and the direction marks), which would let a name
// such as "\u202Etxt.exe" show as "exe.txt".
QString WithoutBidiControls(QString AText);

// A name from outside (a user name of the service, say) as it may stand in a sentence:
// without bidi controls, each run of line breaks and other control characters folded into
// one blank, trimmed, and a name longer than AMaxLength characters cut to that length
// with an ellipsis as its last character.
QString OneLineName(const QString &AName, qsizetype AMaxLength = 64);

// A safe path component made from a name from outside: "/" and control characters
// become "_", "." and ".." become "_", an empty name becomes AFallback, and an over-long
// name is shortened keeping its extension.
QString MakeSafeFileName(const QString &AName, const QString &AFallback = QStringLiteral("_"));
