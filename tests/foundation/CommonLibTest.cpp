/*
 * Tests the helper library's text, number, date, text-file, file, folder, path and outside-name
 * functions, mostly as tables of inputs and expected outputs. S turns a QString into std::string
 * so a failed comparison prints both sides as text. TScopedEnv sets or unsets one environment
 * variable for a scope. File and folder tests run in a fresh temporary folder from
 * testsupport::TempDirTest. The permission cases run as an unprivileged user through
 * RunAsUnprivileged, because root may write any file and those checks would then pass or fail for
 * the wrong reason.
 */
#include "foundation/CommonLib.h"

#include "support/AsUser.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

std::string S(const QString &AText)
{
    return AText.toStdString();
}

// Sets an environment variable for one scope and restores it afterwards.
class TScopedEnv {
public:
    // The earlier value and whether the variable existed at all are captured before the change, so
    // the destructor can restore exactly that state; with AUnset true, AValue is ignored and the
    // variable is removed.
    TScopedEnv(const char *AName, const QByteArray &AValue, bool AUnset = false)
        : FName(AName), FWasSet(qEnvironmentVariableIsSet(AName)), FOld(qgetenv(AName))
    {
        if (AUnset)
            qunsetenv(AName);
        else
            qputenv(AName, AValue);
    }
    ~TScopedEnv()
    {
        if (FWasSet)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char *FName;
    // Separates a variable that was unset from one set to an empty value, which qgetenv alone
    // reports the same way.
    bool FWasSet;
    QByteArray FOld;
};

} // namespace

// ---- Texts ----------------------------------------------------------------

TEST(CommonLibText, EmptyTextTrimsOnlyLowControls)
{
    // The second argument decides whether whitespace is trimmed before the check; without
    // trimming, " \t" counts as text, and a null string is empty either way.
    EXPECT_TRUE(IsEmptyText(QString(), false));
    EXPECT_TRUE(IsEmptyText(QStringLiteral(" \t\r\n"), true));
    EXPECT_FALSE(IsEmptyText(QStringLiteral(" \t"), false));
    // The ideographic space lies above U+0020, so it is not trimmed.
    EXPECT_FALSE(IsEmptyText(QString(QChar(0x3000)), true));
    EXPECT_TRUE(IsNotEmptyText(QStringLiteral(" x "), true));
    EXPECT_FALSE(IsNotEmptyText(QStringLiteral("   "), true));
}

TEST(CommonLibText, TrimCharsTable)
{
    const QString blanks = QStringLiteral(" \t\n\r") + QChar(0x3000);
    // TrimChars removes any character of the given set from the chosen ends only. Unlike
    // IsEmptyText's trimming, this set holds the ideographic space. Text made only of blanks
    // becomes empty even when only the right end is trimmed.
    struct Case {
        QString text;
        bool left, right;
        QString expected;
    } cases[] = {
        {QStringLiteral("  x  "), true, false, QStringLiteral("x  ")},
        {QStringLiteral("  x  "), false, true, QStringLiteral("  x")},
        {QStringLiteral("  x  "), true, true, QStringLiteral("x")},
        {QStringLiteral("  x  "), false, false, QStringLiteral("  x  ")},
        {QStringLiteral(" \t ") + QChar(0x3000), true, true, QString()},
        {QStringLiteral(" \t ") + QChar(0x3000), false, true, QString()},
        {QString(), true, true, QString()},
        {QChar(0x3000) + QStringLiteral("a b\r\n"), true, true, QStringLiteral("a b")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S(TrimChars(c.text, blanks, c.left, c.right)), S(c.expected)) << S(c.text);
}

TEST(CommonLibText, StringReplaceExFirstOrAllWithAndWithoutCase)
{
    const QString t = QStringLiteral("aXa xA aaa");
    // The fourth argument makes matching case-sensitive and the fifth replaces every match instead
    // of the first one. With case ignored, "Xa" and "xA" both match "xa", giving "a- - aaa".
    EXPECT_EQ(S(StringReplaceEx(t, "a", "b", true, true)), "bXb xA bbb");
    EXPECT_EQ(S(StringReplaceEx(t, "a", "b", true, false)), "bXa xA aaa");
    EXPECT_EQ(S(StringReplaceEx(t, "xa", "-", false, true)), "a- - aaa");
    EXPECT_EQ(S(StringReplaceEx(t, "xa", "-", false, false)), "a- xA aaa");
    // No overlap, left to right.
    EXPECT_EQ(S(StringReplaceEx("aaa", "aa", "b", true, true)), "ba");
    // A replacement that contains the old text is not searched again.
    EXPECT_EQ(S(StringReplaceEx("ab", "a", "aa", true, true)), "aab");
    // An empty old text matches nothing, so the input comes back unchanged.
    EXPECT_EQ(S(StringReplaceEx("abc", "", "x", true, true)), "abc");
}

TEST(CommonLibText, ChoicesAndArrays)
{
    EXPECT_EQ(S(IfThenText(true, "a", "b")), "a");
    EXPECT_EQ(S(IfThenText(false, "a", "b")), "b");
    EXPECT_EQ(IfThenInt(false, 1, 2), 2);
    // TextInArray compares case-sensitively, and finds the empty string only when the list holds
    // one.
    EXPECT_TRUE(TextInArray("b", {"a", "b"}));
    EXPECT_FALSE(TextInArray("B", {"a", "b"}));
    EXPECT_TRUE(TextInArray("", {"a", ""}));
    EXPECT_FALSE(TextInArray("", {}));
}

TEST(CommonLibText, RandomTextDrawsOnlyFromAlphabet)
{
    // A length of zero or less, or an empty alphabet, gives an empty text.
    EXPECT_TRUE(RandomText(0, "ab").isEmpty());
    EXPECT_TRUE(RandomText(-3, "ab").isEmpty());
    EXPECT_TRUE(RandomText(5, "").isEmpty());
    // With 2000 draws from three letters, each letter turning up is close to certain, so a count
    // of three shows the draw reaches every letter of the alphabet, the last one included.
    const QString text = RandomText(2000, "abc");
    ASSERT_EQ(text.size(), 2000);
    QSet<QChar> seen;
    for (const QChar c : text) {
        ASSERT_TRUE(QStringLiteral("abc").contains(c));
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 3);
}

TEST(CommonLibText, CompareLogicalOrdersNumbersByValue)
{
    // CompareLogical ignores case and reads runs of digits as numbers: "file2" sorts before
    // "file10" and "x9y" before "x10y". The test reduces the result to -1, 0 or 1 and checks only
    // that.
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"file2", "file10", -1}, {"file10", "file2", 1}, {"File2", "file2", 0},
        {"a", "B", -1},          {"x9y", "x10y", -1},    {"abc", "abc", 0},
        {"2", "10", -1},
    };
    for (const auto &c : cases) {
        const int r = CompareLogical(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// ---- Numbers, sizes and dates ------------------------------------------------

TEST(CommonLibFormat, ByteSizeTable)
{
    // A fixed locale makes the group separator in the expected texts predictable.
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // The rows fix the scale. A KB is 1024 bytes, an MB is 1000 KB (1,024,000 bytes) and a GB is
    // 1000 MB. Counts are rounded up, and a larger unit is used only once the count passes 1024
    // bytes or 1000 of the smaller unit. So 1025 bytes is 2 KB, 1024001 bytes is just over 1 MB
    // and shows as 2 MB, and 1024000000 bytes stays 1,000 MB even with GB allowed. Without the gb
    // flag, 1024000001 bytes shows as 1,001 MB. A negative size gives an empty text, and noBlank
    // drops the space before the unit.
    struct Case {
        qint64 size;
        bool mb, gb, noBlank;
        const char *expected;
    } cases[] = {
        {0, false, false, false, "0 B"},
        {1024, false, false, false, "1024 B"},
        {1025, false, false, false, "2 KB"},
        {2048, false, false, false, "2 KB"},
        {-1, false, false, false, ""},
        {1024000, false, false, false, "1,000 KB"},
        {1024001, true, false, false, "2 MB"},
        {2049024, true, false, false, "3 MB"},
        {5000, false, false, true, "5KB"},
        {1024000001, true, true, false, "2 GB"},
        {1024000001, true, false, false, "1,001 MB"},
        {1024000000, true, true, false, "1,000 MB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S(FormatByteSize(c.size, c.mb, c.gb, c.noBlank, en)), c.expected) << c.size;
    // German groups thousands with a dot.
    EXPECT_EQ(S(FormatByteSize(1024000, false, false, false, QLocale(QLocale::German, QLocale::Germany))),
              "1.000 KB");
}

TEST(CommonLibFormat, ThousandsUseTheLocaleSeparator)
{
    // The minus sign stays in front of the grouped digits, and zero needs no separator.
    EXPECT_EQ(S(FormatThousands(0, QLocale(QLocale::English))), "0");
    EXPECT_EQ(S(FormatThousands(1234567, QLocale(QLocale::English, QLocale::UnitedStates))), "1,234,567");
    EXPECT_EQ(S(FormatThousands(1234567, QLocale(QLocale::German, QLocale::Germany))), "1.234.567");
    EXPECT_EQ(S(FormatThousands(-1234, QLocale(QLocale::English, QLocale::UnitedStates))), "-1,234");
    // Group separators are wanted even when the locale was told to omit them.
    QLocale omit(QLocale::English, QLocale::UnitedStates);
    omit.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_EQ(S(FormatThousands(1000, omit)), "1,000");
}

TEST(CommonLibFormat, DatePatternsUnderTwoLocales)
{
    // The moment's 21 milliseconds show that "zzz" pads to three digits, and its single-digit
    // month, day, hour, minute and second show the difference between one and two pattern letters.
    const QDateTime m(QDate(2024, 3, 7), QTime(9, 5, 4, 21));
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // Letters used: y year, m month (or minutes right after an hour), d day, h hour, n minutes, s
    // seconds, z milliseconds. "mmm" gives the short month name and longer runs the full name. A
    // '/' becomes the locale's date separator, so German shows dots, while ':' is written as it
    // stands under both locales.
    struct Case {
        const char *pattern, *us, *de;
    } cases[] = {
        {"yyyy/mm/dd hh:nn:ss.zzz", "2024/03/07 09:05:04.021", "2024.03.07 09:05:04.021"},
        {"m/d h:n:s", "3/7 9:5:4", "3.7 9:5:4"},
        {"yy", "24", "24"},
        {"hh:mm", "09:05", "09:05"},              // m after an hour means minutes
        {"h \"at\" 'yyyy'", "9 at yyyy", "9 at yyyy"}, // quoted text is copied
        {"YYYY-MM-DD", "2024-03-07", "2024-03-07"},   // letters in either case
        {"mmm", "Mar", "März"},
        {"[x]", "[x]", "[x]"},
        {"yyyyyy mmmmm hhh", "2024 March 09", "2024 März 09"},   // a whole run is one field
    };
    for (const auto &c : cases) {
        EXPECT_EQ(S(FormatDateTimeText(c.pattern, m, us)), c.us) << c.pattern;
        EXPECT_EQ(S(FormatDateTimeText(c.pattern, m, de)), c.de) << c.pattern;
    }
    // Finnish writes times with a dot, so the time separator is taken from the locale and not
    // assumed to be a colon.
    EXPECT_EQ(S(LocaleDateSeparator(de)), ".");
    EXPECT_EQ(S(LocaleTimeSeparator(QLocale(QLocale::Finnish, QLocale::Finland))), ".");
}

TEST(CommonLibFormat, RelativeDateChoosesPatternByDayAndYear)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // A reference at 23:59 puts one minute past midnight on the same day and 23:59 of the evening
    // before on another day, so the test can check where the day boundary falls.
    const QDateTime ref(QDate(2024, 3, 7), QTime(23, 59));
    // The three patterns are used for a moment on the reference's day, on another day of the same
    // year, and in another year. With the flag set, an invalid moment or midnight of 1899-12-30
    // gives an empty text.
    const auto fmt = [&](const QDateTime &moment, const QDateTime &reference, bool emptyWhenNotPositive) {
        return S(FormatDateTimeRelative(moment, reference, emptyWhenNotPositive, "h:nn", "m/dd h:nn",
                                        "yyyy/mm/dd h:nn", us));
    };
    EXPECT_EQ(fmt(QDateTime(QDate(2024, 3, 7), QTime(0, 1)), ref, true), "0:01");
    EXPECT_EQ(fmt(QDateTime(QDate(2024, 3, 6), QTime(23, 59)), ref, true), "3/06 23:59");
    EXPECT_EQ(fmt(QDateTime(QDate(2023, 3, 7), QTime(8, 0)), ref, true), "2023/03/07 8:00");
    EXPECT_EQ(fmt(QDateTime(), ref, true), "");
    EXPECT_EQ(fmt(QDateTime(QDate(1899, 12, 30), QTime(0, 0)), ref, true), "");
    // Without a reference, now is used.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(fmt(now, QDateTime(), false), S(FormatDateTimeText("h:nn", now, us)));

    // ShortDateText gives month and day inside the reference's year and adds the year for any
    // other year; a null reference means now.
    EXPECT_EQ(S(ShortDateText(QDateTime(QDate(2024, 1, 2), QTime()), ref, us)), "1/02");
    EXPECT_EQ(S(ShortDateText(QDateTime(QDate(2020, 1, 2), QTime()), ref, us)), "2020/01/02");
    EXPECT_EQ(S(ShortDateText(now, QDateTime(), us)), S(FormatDateTimeText("m/dd", now, us)));
}

// ---- Text files ---------------------------------------------------------------

class CommonLibFiles : public testsupport::TempDirTest {};

TEST_F(CommonLibFiles, LoadDetectsByteOrderMarks)
{
    // Characters outside ASCII make a wrong decoding visible. The UTF-16 bytes are the string's
    // code units in the machine's byte order and are paired below with the little-endian mark.
    const QString text = QStringLiteral("Grüße ✓ line\n");
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    // Each mark is removed and decides the decoding: EF BB BF for UTF-8, FF FE for UTF-16LE, and
    // "+/v" with any fourth byte for UTF-7. Without a mark the bytes are read as UTF-8, and each
    // invalid byte becomes one U+FFFD. FF FE 00 00 is read as UTF-16LE text that starts with a NUL
    // character. The last two rows show that four bytes are enough to load.
    struct Case {
        const char *name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"utf8-bom", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), text},
        {"utf8", text.toUtf8(), text},
        {"utf16", QByteArray("\xFF\xFE") + utf16, text},
        {"utf16-zero", QByteArray("\xFF\xFE\x00\x00", 4) + QByteArray("a\0", 2), QString(QChar(0)) + "a"},
        {"utf7", QByteArray("+/v8") + QByteArray("Hi +AKM-1"), QStringLiteral("Hi £1")},
        {"utf7-any-fourth", QByteArray("+/v9") + QByteArray("ok"), QStringLiteral("ok")},
        {"invalid-utf8", QByteArray("ab\xFF\xFE" "cd", 6), QStringLiteral("ab") + QChar(0xFFFD) + QChar(0xFFFD) + "cd"},
        {"four-bytes", QByteArray("abcd"), QStringLiteral("abcd")},
        {"bom-only", QByteArray("\xEF\xBB\xBF" "x"), QStringLiteral("x")},
    };
    for (const auto &c : cases) {
        // Presetting the output lets the test also see that a successful load replaces it.
        QString out = QStringLiteral("default");
        ASSERT_TRUE(LoadTextFromFile(WriteFile(c.name, c.bytes), out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST_F(CommonLibFiles, LoadTreatsShortOrMissingFilesAsMissing)
{
    // With detection, files shorter than four bytes (three bytes, mark only) are treated as
    // missing: the call returns false and leaves the output as it was, as it does for a missing
    // name or a folder.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("a"), QByteArray("ab"), QByteArray("\xEF\xBB\xBF")}) {
        QString out = QStringLiteral("default");
        EXPECT_FALSE(LoadTextFromFile(WriteFile("short", bytes), out)) << bytes.size();
        EXPECT_EQ(S(out), "default");
    }
    QString out = QStringLiteral("default");
    EXPECT_FALSE(LoadTextFromFile(PathOf("missing"), out));
    EXPECT_FALSE(LoadTextFromFile(Dir(), out));
    EXPECT_EQ(S(out), "default");

    // With a named encoding, an empty file is an empty text, and no mark is removed.
    EXPECT_TRUE(LoadTextFromFile(WriteFile("empty", {}), out, TTextEncoding::Utf8));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(LoadTextFromFile(WriteFile("bom", "\xEF\xBB\xBFx"), out, TTextEncoding::Utf8));
    EXPECT_EQ(out, QString(QChar(0xFEFF)) + "x");

    // A link is followed to its target.
    WriteFile("target", "linked text");
    ASSERT_TRUE(QFile::link(PathOf("target"), PathOf("link")));
    EXPECT_TRUE(LoadTextFromFile(PathOf("link"), out));
    EXPECT_EQ(S(out), "linked text");
    // A link whose target does not exist fails like a missing file.
    ASSERT_TRUE(QFile::link(PathOf("nowhere"), PathOf("dangling")));
    EXPECT_FALSE(LoadTextFromFile(PathOf("dangling"), out));
}

TEST_F(CommonLibFiles, SaveWritesNoMarkAndAppends)
{
    const QString file = PathOf("a.txt");
    // The third argument appends, and appending to a missing file creates it. The default encoding
    // writes plain UTF-8 with no mark, as the exact bytes compared next show.
    ASSERT_TRUE(SaveTextToFile(file, QStringLiteral("één"), true));   // append creates
    ASSERT_TRUE(SaveTextToFile(file, QStringLiteral(" twee"), true));
    EXPECT_EQ(ReadFile(file), QStringLiteral("één twee").toUtf8());

    ASSERT_TRUE(SaveTextToFile(file, QStringLiteral("new"), false));   // replaces
    EXPECT_EQ(ReadFile(file), QByteArray("new"));

    // UTF-16LE is written without a mark as well: "ab" becomes exactly four bytes.
    ASSERT_TRUE(SaveTextToFile(file, QStringLiteral("ab"), false, TTextEncoding::Utf16LE));
    EXPECT_EQ(ReadFile(file), QByteArray("a\0b\0", 4));

    // UTF-7 output is checked only by reading it back with the same encoding, not byte by byte.
    ASSERT_TRUE(SaveTextToFile(file, QStringLiteral("£"), false, TTextEncoding::Utf7));
    QString back;
    ASSERT_TRUE(LoadTextFromFile(file, back, TTextEncoding::Utf7));
    EXPECT_EQ(back, QStringLiteral("£"));

    // A missing parent folder makes both replacing and appending fail, and no folder is created on
    // the way.
    EXPECT_FALSE(SaveTextToFile(PathOf("no/such/folder.txt"), "x"));
    EXPECT_FALSE(SaveTextToFile(PathOf("no/such/folder.txt"), "x", true));
    EXPECT_FALSE(QFileInfo::exists(PathOf("no")));
}

TEST_F(CommonLibFiles, SaveSetsModeAndKeepsItOnReplace)
{
    const QString file = PathOf("secret.json");
    // The mask keeps the setuid, setgid and sticky bits along with the permission bits, so any
    // extra bit would also show up as a mismatch.
    const auto modeOf = [&] {
        struct stat st {};
        ::stat(QFile::encodeName(file).constData(), &st);
        return st.st_mode & 07777;
    };
    // Without a mode a new file follows the process's umask.
    const mode_t mask = ::umask(022);
    // Fixing the umask at 022 makes the expected 0644 independent of the environment; the old
    // umask is restored right after.
    ASSERT_TRUE(SaveTextToFile(file, "plain"));
    ::umask(mask);
    EXPECT_EQ(modeOf(), 0644u);
    // SecretFileMode gives the owner-only mode 0600 here.
    ASSERT_TRUE(SaveTextToFile(file, "token", false, TTextEncoding::Detect, SecretFileMode()));
    EXPECT_EQ(modeOf(), 0600u);
    // A later save without a mode keeps the file's mode.
    ASSERT_TRUE(SaveTextToFile(file, "token2"));
    EXPECT_EQ(modeOf(), 0600u);
    // An existing, looser file is tightened.
    const QString loose = WriteFile("loose", "x");
    ::chmod(QFile::encodeName(loose).constData(), 0644);
    // A file that already exists with mode 0644 is narrowed to 0600 when saved with the secret
    // mode.
    ASSERT_TRUE(SaveTextToFile(loose, "y", false, TTextEncoding::Detect, SecretFileMode()));
    struct stat st {};
    ::stat(QFile::encodeName(loose).constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Appending with the secret mode adds to the earlier text instead of replacing it.
    ASSERT_TRUE(SaveTextToFile(loose, "z", true, TTextEncoding::Detect, SecretFileMode()));
    EXPECT_EQ(ReadFile(loose), QByteArray("yz"));
}

TEST_F(CommonLibFiles, SaveReplacesAtomically)
{
    const QString file = WriteFile("settings.ini", "old contents");
    // The inode number identifies the file behind the name, so a different number after the save
    // means the name now points to another file.
    const auto inodeOf = [&] {
        struct stat st {};
        ::stat(QFile::encodeName(file).constData(), &st);
        return st.st_ino;
    };
    const auto before = inodeOf();
    // A reader that holds the old file keeps reading the old contents: the new text
    // arrives as a new file renamed over the name, never as a truncated old one.
    QFile reader(file);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    ASSERT_TRUE(SaveTextToFile(file, "new contents"));
    EXPECT_EQ(reader.readAll(), QByteArray("old contents"));
    EXPECT_NE(inodeOf(), before);
    EXPECT_EQ(ReadFile(file), QByteArray("new contents"));
    // Nothing is left beside it.
    EXPECT_EQ(QDir(Dir()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A link planted where the program replaces a file is refused: its target, which may be
// any file of the user's, keeps its contents and mode, and the link stays as it was.
TEST_F(CommonLibFiles, ReplacingALinkIsRefusedAndItsTargetKept)
{
    // Making the target readable by others gives the test a mode bit to check afterwards.
    const QString victim = WriteFile("victim.txt", "precious");
    ASSERT_TRUE(QFile::setPermissions(victim, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    const QString link = PathOf("draft.json");
    ASSERT_TRUE(QFile::link(victim, link));
    // Both the save helper and ReplaceFileContent refuse the link. The last argument of
    // ReplaceFileContent receives a reason, which must be filled when the call refuses.
    EXPECT_FALSE(SaveTextToFile(link, "program text", false, TTextEncoding::Utf8, SecretFileMode()));
    QString why;
    EXPECT_FALSE(ReplaceFileContent(link, "program text", std::nullopt, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadFile(victim), QByteArray("precious"));
    EXPECT_TRUE(QFile::permissions(victim).testFlag(QFileDevice::ReadOther));
    // Nothing left beside them.
    EXPECT_EQ(QDir(Dir()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

TEST_F(CommonLibFiles, SaveFailsOnReadOnlyFileForOtherUsers)
{
    // Root writes any file, so the permission case runs as an unprivileged user.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir()).constData(), 0777), 0);
    const QString file = PathOf("ro.txt");
    EXPECT_TRUE(testsupport::RunAsUnprivileged([&] {
        // The lambda's result tells RunAsUnprivileged whether every step went as expected.
        if (!SaveTextToFile(file, "first"))
            return false;
        ::chmod(QFile::encodeName(file).constData(), 0444);
        // Replacing fails on a 0444 file even though its folder is writable, so the save respects
        // the file's own mode, and appending fails too.
        return !SaveTextToFile(file, "second") && !SaveTextToFile(file, "more", true);
    }));
    // The file still holds the first text, so a failed save left nothing half-written.
    EXPECT_EQ(ReadFile(file), QByteArray("first"));
}

// ---- Files --------------------------------------------------------------------

TEST_F(CommonLibFiles, CopyKeepsModificationTimeAndHonoursOverwrite)
{
    const QString source = WriteFile("src.txt", "source");
    const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6));
    ASSERT_TRUE(SetFileDateTime(source, old));
    const QString target = PathOf("dst.txt");

    // The third argument allows overwriting an existing target, and the copy carries the source's
    // modification time.
    ASSERT_TRUE(CopyFileForce(source, target, false, false));
    EXPECT_EQ(ReadFile(target), QByteArray("source"));
    EXPECT_EQ(QFileInfo(target).lastModified(), old);

    WriteFile("dst.txt", "other");
    // Without it, an existing target makes the copy fail and keeps its contents.
    EXPECT_FALSE(CopyFileForce(source, target, false, false));
    EXPECT_EQ(ReadFile(target), QByteArray("other"));
    EXPECT_TRUE(CopyFileForce(source, target, true, false));
    EXPECT_EQ(ReadFile(target), QByteArray("source"));

    // Copying a file onto itself, also through a hard link, fails and keeps its bytes.
    std::filesystem::create_hard_link(source.toStdString(), PathOf("hard").toStdString());
    // Copying onto the same file, whether by path or through a hard link, fails even with both
    // flags set, and the source keeps its bytes.
    EXPECT_FALSE(CopyFileForce(source, source, true, true));
    EXPECT_FALSE(CopyFileForce(source, PathOf("hard"), true, true));
    EXPECT_EQ(ReadFile(source), QByteArray("source"));

    // A missing source fails and creates no target.
    EXPECT_FALSE(CopyFileForce(PathOf("missing"), PathOf("x"), true, true));
    EXPECT_FALSE(QFileInfo::exists(PathOf("x")));
}

TEST_F(CommonLibFiles, CopyForceReplacesReadOnlyTarget)
{
    ASSERT_EQ(::chmod(QFile::encodeName(Dir()).constData(), 0777), 0);
    const QString source = PathOf("src.txt");
    const QString target = PathOf("dst.txt");
    EXPECT_TRUE(testsupport::RunAsUnprivileged([&] {
        if (!SaveTextToFile(source, "new") || !SaveTextToFile(target, "old"))
            return false;
        ::chmod(QFile::encodeName(target).constData(), 0444);
        // Against a read-only target, the copy fails with the fourth argument off, even with
        // overwriting allowed, and the target keeps "old".
        if (CopyFileForce(source, target, false, false) || CopyFileForce(source, target, true, false))
            return false;
        QString text;
        if (!LoadTextFromFile(target, text, TTextEncoding::Utf8) || text != "old")
            return false;
        // The fourth argument alone replaces the read-only target, even with the third argument
        // false.
        if (!CopyFileForce(source, target, false, true))
            return false;
        return LoadTextFromFile(target, text, TTextEncoding::Utf8) && text == "new";
    }));
}

TEST_F(CommonLibFiles, DeleteAndReadOnly)
{
    const QString file = WriteFile("f", "x");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    // A 0444 file counts as read-only and is still deleted. Deleting it again fails, a missing
    // file is not read-only, and folders are never deleted here.
    EXPECT_TRUE(IsReadOnlyFile(file));
    EXPECT_TRUE(DeleteFileForce(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(DeleteFileForce(file));
    EXPECT_FALSE(IsReadOnlyFile(file));
    EXPECT_FALSE(IsReadOnlyFile(WriteFile("g", "x")));
    QDir(Dir()).mkdir("sub");
    EXPECT_FALSE(DeleteFileForce(PathOf("sub")));
    EXPECT_TRUE(QFileInfo(PathOf("sub")).isDir());
}

TEST_F(CommonLibFiles, SizeAndTimeByNameOrMask)
{
    WriteFile("b.css", QByteArray(10, 'x'));
    WriteFile("a.css", QByteArray(3, 'x'));
    QDir(Dir()).mkdir("c.css");
    // GetFileSize64 also takes a mask and reports the first matching file by name, here a.css with
    // 3 bytes. It skips folders and returns -1 when no file matches.
    EXPECT_EQ(GetFileSize64(PathOf("b.css")), 10);
    EXPECT_EQ(GetFileSize64(PathOf("*.css")), 3);   // first by name
    EXPECT_EQ(GetFileSize64(PathOf("c.css")), -1);  // never a folder
    EXPECT_EQ(GetFileSize64(PathOf("*.none")), -1);
    EXPECT_EQ(GetFileSize64(PathOf("missing")), -1);

    // A missing name gives an invalid QDateTime, while a folder's time is reported.
    EXPECT_FALSE(GetFileDateTime(PathOf("missing")).isValid());
    const QDateTime when(QDate(2010, 6, 1), QTime(12, 0, 0));
    ASSERT_TRUE(std::filesystem::exists(PathOf("c.css").toStdString()));
    EXPECT_TRUE(GetFileDateTime(PathOf("c.css")).isValid());   // folders count here
    ASSERT_TRUE(SetFileDateTime(PathOf("b.css"), when));
    EXPECT_EQ(GetFileDateTime(PathOf("b.css")), when);
}

TEST_F(CommonLibFiles, SetFileDateTimeUsesEvenSecondsAndDosYears)
{
    // Times are stored to two seconds and rounded down, so 13.9 s becomes 12 s and 59 s becomes 58
    // s. Only years 1980 through 2107 are accepted. A moment outside them, or an invalid one,
    // returns false, and the read-back is then skipped.
    const QString file = WriteFile("t", "x");
    struct Case {
        QDateTime moment;
        bool ok;
        QDateTime stored;
    } cases[] = {
        {QDateTime(QDate(2020, 5, 6), QTime(7, 8, 13, 900)), true, QDateTime(QDate(2020, 5, 6), QTime(7, 8, 12))},
        {QDateTime(QDate(1980, 1, 1), QTime(0, 0, 0)), true, QDateTime(QDate(1980, 1, 1), QTime(0, 0, 0))},
        {QDateTime(QDate(2107, 12, 31), QTime(23, 59, 59)), true, QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58))},
        {QDateTime(QDate(1979, 12, 31), QTime(23, 59, 59)), false, {}},
        {QDateTime(QDate(2108, 1, 1), QTime(0, 0)), false, {}},
        {QDateTime(), false, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SetFileDateTime(file, c.moment), c.ok) << S(c.moment.toString(Qt::ISODate));
        if (c.ok) {
            EXPECT_EQ(QFileInfo(file).lastModified(), c.stored);
        }
    }
    EXPECT_FALSE(SetFileDateTime(PathOf("missing"), QDateTime(QDate(2020, 1, 1), QTime())));
}

TEST_F(CommonLibFiles, HardLinksAndSameFileByDeviceAndInode)
{
    const QString a = WriteFile("a", "x");
    const QString copy = WriteFile("copy", "x");
    // CreateHardLink fails when the new name already exists or the source is missing, and in that
    // case no new name appears.
    ASSERT_TRUE(CreateHardLink(a, PathOf("hard")));
    EXPECT_FALSE(CreateHardLink(a, PathOf("hard")));         // the name exists
    EXPECT_FALSE(CreateHardLink(PathOf("missing"), PathOf("h2")));
    EXPECT_FALSE(QFileInfo::exists(PathOf("h2")));
    ASSERT_TRUE(QFile::link(a, PathOf("soft")));
    // IsSameFile compares device and inode, so a hard link and a symbolic link both count as the
    // same file while an equal copy does not. A missing name never matches, not even itself.
    EXPECT_TRUE(IsSameFile(a, PathOf("hard")));
    EXPECT_TRUE(IsSameFile(a, PathOf("soft")));
    EXPECT_TRUE(IsSameFile(a, a));
    EXPECT_FALSE(IsSameFile(a, copy));
    EXPECT_FALSE(IsSameFile(a, PathOf("missing")));
    EXPECT_FALSE(IsSameFile(PathOf("missing"), PathOf("missing")));
}

TEST_F(CommonLibFiles, ResolveShortcutFollowsSymbolicLinks)
{
    const QString target = WriteFile("target.txt", "x");
    ASSERT_TRUE(QFile::link(target, PathOf("one.lnk")));
    ASSERT_TRUE(QFile::link(PathOf("one.lnk"), PathOf("two")));
    const QString canonical = QFileInfo(target).canonicalFilePath();
    // Links are followed through the whole chain ("two" to "one.lnk" to the file) to the target's
    // canonical path, whatever the name's extension. A plain file, a missing name and a dangling
    // link all give an empty string.
    EXPECT_EQ(S(ResolveShortcut(PathOf("one.lnk"))), S(canonical));
    EXPECT_EQ(S(ResolveShortcut(PathOf("two"))), S(canonical));
    EXPECT_TRUE(ResolveShortcut(target).isEmpty());
    EXPECT_TRUE(ResolveShortcut(PathOf("missing.lnk")).isEmpty());
    ASSERT_TRUE(QFile::link(PathOf("gone"), PathOf("dangling")));
    EXPECT_TRUE(ResolveShortcut(PathOf("dangling")).isEmpty());
}

// ---- Folders and paths --------------------------------------------------------

TEST(CommonLibPath, JoinPathPartsTable)
{
    // Parts are joined with one '/' wherever the left part does not already end in one, and the
    // trailing flag adds a final '/' when it is missing. An empty list stays empty even with the
    // flag.
    struct Case {
        QStringList parts;
        bool trailing;
        const char *expected;
    } cases[] = {
        {{"/a", "b", "c.txt"}, false, "/a/b/c.txt"},
        {{"/a/", "b"}, false, "/a/b"},
        {{}, true, ""},
        {{"/a"}, true, "/a/"},
        {{"/a/"}, true, "/a/"},
        {{"a/", "/b"}, false, "a//b"},          // a leading separator is kept
        {{"", "b"}, false, "/b"},               // an empty first part gives a leading one
        {{"a", "..", "b"}, false, "a/../b"},    // nothing is resolved
        {{"a\\", "b"}, false, "a\\/b"},         // a backslash is an ordinary character
        {{"a", ""}, true, "a/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S(JoinPathParts(c.parts, c.trailing)), c.expected) << S(c.parts.join('|'));
}

TEST(CommonLibPath, ExpandEnvTextTable)
{
    // A set variable written as %NAME% is replaced by its value, a set but empty one by nothing,
    // and an unknown name or a lone percent sign is left as written. Whitespace around the result
    // is trimmed.
    const TScopedEnv foo("SORVANEL_TEST_FOO", "bar");
    const TScopedEnv empty("SORVANEL_TEST_EMPTY", "");
    const TScopedEnv config("XDG_CONFIG_HOME", "/tmp/xdg-config");
    const TScopedEnv data("XDG_DATA_HOME", "/tmp/xdg-data");
    // With APPDATA and LOCALAPPDATA unset, those two names fall back to XDG_CONFIG_HOME and
    // XDG_DATA_HOME. A later scope sets APPDATA to show that a real value wins over the fallback.
    const TScopedEnv appData("APPDATA", "", true);
    const TScopedEnv localAppData("LOCALAPPDATA", "", true);
    struct Case {
        const char *text, *expected;
    } cases[] = {
        {"%SORVANEL_TEST_FOO%/x", "bar/x"},
        {"  %SORVANEL_TEST_FOO%%SORVANEL_TEST_FOO% \t", "barbar"},
        {"%SORVANEL_TEST_NONE%/x", "%SORVANEL_TEST_NONE%/x"},
        {"a%SORVANEL_TEST_EMPTY%b", "ab"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"%APPDATA%/Dralmoxen", "/tmp/xdg-config/Dralmoxen"},
        {"%LOCALAPPDATA%/Dralmoxen/Sorvanel", "/tmp/xdg-data/Dralmoxen/Sorvanel"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S(ExpandEnvText(c.text)), c.expected) << c.text;

    const TScopedEnv appDataSet("APPDATA", "/set/by/user");
    EXPECT_EQ(S(ExpandEnvText("%APPDATA%")), "/set/by/user");
}

class CommonLibFolders : public testsupport::TempDirTest {};

TEST_F(CommonLibFolders, AppDataSubDirCreatesPrivateFolders)
{
    const TScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(PathOf("cfg")));
    // The application-data id follows XDG_CONFIG_HOME here, and an unknown id gives an empty path.
    EXPECT_EQ(S(SpecialFolderPath(CSIDL_APPDATA)), S(PathOf("cfg")));
    EXPECT_TRUE(SpecialFolderPath(12345).isEmpty());

    // With false, only the path is built; with true, every missing level is created, and each gets
    // mode 0700, the new cfg folder included.
    const QString dir = AppDataSubDir("Dralmoxen/Sorvanel", false);
    EXPECT_EQ(S(dir), S(PathOf("cfg/Dralmoxen/Sorvanel")));
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_EQ(S(AppDataSubDir("Dralmoxen/Sorvanel", true)), S(dir));
    ASSERT_TRUE(QFileInfo(dir).isDir());
    for (const QString &made : {PathOf("cfg"), PathOf("cfg/Dralmoxen"), dir}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << S(made);
    }
}

TEST_F(CommonLibFolders, TempFileNamesAreNewAndUnique)
{
    // TempFileName creates an empty file in the given folder and returns its name. For a missing
    // folder it returns an empty string. Without a folder it uses the temporary path, so the test
    // removes that file.
    EXPECT_TRUE(TempPath().endsWith('/'));
    const QString a = TempFileName("abcdef", Dir());
    const QString b = TempFileName("abcdef", Dir());
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo(a).isFile());
    EXPECT_EQ(QFileInfo(a).size(), 0);
    EXPECT_EQ(S(QFileInfo(a).absolutePath()), S(QFileInfo(Dir()).absoluteFilePath()));
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith("abc"));
    // Only three characters of the prefix are kept; the rest of the name is random.
    EXPECT_EQ(QFileInfo(a).fileName().size(), QStringLiteral("abcXXXXXX.tmp").size());
    EXPECT_TRUE(TempFileName("x", PathOf("missing")).isEmpty());
    const QString inTemp = TempFileName("sv");
    ASSERT_FALSE(inTemp.isEmpty());
    EXPECT_TRUE(QFile::remove(inTemp));
}

TEST_F(CommonLibFolders, BesideProgramIsBuildFolderElseShare)
{
    QDir(Dir()).mkpath("build/app");
    WriteFile("build/CMakeCache.txt", "");
    QDir(Dir()).mkpath("prefix/bin");
    // Only the first folder has a CMakeCache.txt in the folder above it, so only that one is used
    // as it is; the other gets the share folder passed in.
    EXPECT_EQ(S(ResolveBesideProgramDir(PathOf("build/app"), "/usr/share/sorvanel")), S(PathOf("build/app")));
    EXPECT_EQ(S(ResolveBesideProgramDir(PathOf("prefix/bin"), PathOf("prefix/share/sorvanel"))),
              S(PathOf("prefix/share/sorvanel")));
    // The tests themselves run from the build tree.
    EXPECT_EQ(S(BesideProgramDir()), S(QDir::cleanPath(QCoreApplication::applicationDirPath())));
}

// ---- File URLs and outside names -----------------------------------------------

TEST(CommonLibNames, FileUrlsRoundTrip)
{
    // Paths with a space, '#', '?', letters outside ASCII, a literal "%20" and a backslash come
    // back unchanged from the file URL, both from the QUrl itself and from its fully encoded text.
    for (const QString &path : {QStringLiteral("/tmp/a b/#1?.html"), QStringLiteral("/tmp/ü/%20x"),
                                QStringLiteral("/tmp/back\\slash")}) {
        const QUrl url = FileUrlFromPath(path);
        EXPECT_TRUE(url.isLocalFile());
        EXPECT_EQ(S(PathFromFileUrl(url)), S(path));
        EXPECT_EQ(S(PathFromFileUrl(url.toString(QUrl::FullyEncoded))), S(path));
    }
    EXPECT_EQ(S(FileUrlFromPath("/tmp/a b").toString(QUrl::FullyEncoded)), "file:///tmp/a%20b");
    // The path is cleaned, so ".." is resolved. Other schemes and a plain path without a scheme
    // give an empty string.
    EXPECT_EQ(S(PathFromFileUrl(QStringLiteral("file:///tmp/x/../y"))), "/tmp/y");
    EXPECT_TRUE(PathFromFileUrl(QStringLiteral("https://example.com/a")).isEmpty());
    EXPECT_TRUE(PathFromFileUrl(QStringLiteral("/tmp/plain")).isEmpty());
}

TEST(CommonLibNames, SafeFileNameTable)
{
    // Names are unsafe when empty, "." or "..", or when they contain '/', a control character
    // (NUL, tab, or the C1 character U+0085). MakeSafeFileName turns each offending character into
    // '_', turns "." and ".." into "_", and uses the fallback for an empty name. Backslashes and
    // an inner ".." stay. Each name it makes passes IsSafeFileName.
    struct Case {
        QString name;
        bool safe;
        QString made;
    } cases[] = {
        {"report.pdf", true, "report.pdf"},
        {"0a1b2c3d-guid", true, "0a1b2c3d-guid"},
        {"a..b", true, "a..b"},
        {"back\\slash", true, "back\\slash"},
        {"..", false, "_"},
        {".", false, "_"},
        {"", false, "fallback"},
        {"../etc/passwd", false, ".._etc_passwd"},
        {"/abs", false, "_abs"},
        {QStringLiteral("tab\there"), false, "tab_here"},
        {QStringLiteral("nul") + QChar(0) + "x", false, "nul_x"},
        {QStringLiteral("c1") + QChar(0x85), false, "c1_"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsSafeFileName(c.name), c.safe) << S(c.name);
        const QString made = MakeSafeFileName(c.name, "fallback");
        EXPECT_EQ(S(made), S(c.made)) << S(c.name);
        EXPECT_TRUE(IsSafeFileName(made)) << S(c.name);
    }
}

TEST(CommonLibNames, OverlongNamesAreShortenedKeepingExtension)
{
    // 300 such letters are 600 UTF-8 bytes, well over the 255-byte limit. The shortened name keeps
    // ".jpeg" and lands between 250 and 255 bytes.
    const QString longName = QString(300, QChar(0x00E9)) + ".jpeg";   // 2 bytes each in UTF-8
    EXPECT_FALSE(IsSafeFileName(longName));
    const QString made = MakeSafeFileName(longName);
    EXPECT_TRUE(IsSafeFileName(made));
    EXPECT_TRUE(made.endsWith(".jpeg"));
    EXPECT_LE(made.toUtf8().size(), 255);
    EXPECT_GE(made.toUtf8().size(), 250);

    // Surrogate pairs are never split.
    QString emoji;
    // A hundred emoji are 400 UTF-8 bytes. A byte count that is a multiple of four after
    // shortening shows that only whole emoji remain.
    for (int i = 0; i < 100; ++i)
        emoji += QString::fromUcs4(U"\U0001F600");
    const QString shortened = MakeSafeFileName(emoji);
    EXPECT_LE(shortened.toUtf8().size(), 255);
    EXPECT_FALSE(shortened.back().isHighSurrogate());
    EXPECT_EQ(shortened.toUtf8().size() % 4, 0);
}

// A name from outside stands in a sentence on one line, in its own reading order, and
// within a length.
TEST(CommonLibNames, OneLineNameTable)
{
    // Bidirectional controls are removed. Each run of line breaks and tabs becomes one space, and
    // the ends are trimmed. Longer text is cut to Max code units, counting the ending U+2026. For
    // 65 x's and Max 64, the result is 63 x's plus the ellipsis. For "ab" + emoji + "cd" and Max
    // 4, keeping the emoji would use all four units and leave no room for the ellipsis, so it is
    // dropped and "ab…" uses three. For "a" + emoji, the result fits exactly: 1 + 2 + 1.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    const struct {
        QString Name;
        qsizetype Max;
        QString Shown;
    } cases[] = {
        {"ada", 64, "ada"},
        {QString::fromUtf16(u"ada\u202Egnp.exe"), 64, "adagnp.exe"},
        {QString::fromUtf16(u"\u2066\u2067\u2068a\u2069\u202A\u202B\u202C\u202D\u200E\u200F\u061Cb"), 64, "ab"},
        {"a\r\nb", 64, "a b"},
        {"a\n\n\nb\tc", 64, "a b c"},
        {QString::fromUtf16(u"a\u2028b\u2029c") + QChar(0x85) + "d", 64, "a b c d"},
        {"\n a \n", 64, "a"},
        {QString(64, u'x'), 64, QString(64, u'x')},
        {QString(65, u'x'), 64, QString(63, u'x') + QChar(0x2026)},
        {"abcdef", 4, QStringLiteral("abc") + QChar(0x2026)},
        // A character of two code units is kept whole or left out whole.
        {"ab" + smile + "cd", 4, "ab" + QString(QChar(0x2026))},
        {"a" + smile + "cd", 4, "a" + smile + QChar(0x2026)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(S(OneLineName(c.Name, c.Max)), S(c.Shown)) << S(c.Name);
    }
}

TEST_F(CommonLibFolders, PrivateFoldersAreMadeOwnerOnlyAndExistingOnesKeepTheirMode)
{
    const QString shared = PathOf("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    // The existing parent gets mode 0705, so the check below can see that it is left alone.
    ASSERT_TRUE(QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
    const QFile::Permissions sharedMode = QFile::permissions(shared);
    // Each missing level below the parent is created with mode 0700. Calling again on an existing
    // folder succeeds. A file standing in the path and an empty path both fail.
    ASSERT_TRUE(MakePrivateFolder(shared + "/content-cache/User1/guid"));
    for (const QString &folder : {shared + "/content-cache", shared + "/content-cache/User1",
                                  shared + "/content-cache/User1/guid"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
    }
    EXPECT_EQ(QFile::permissions(shared), sharedMode);
    EXPECT_TRUE(MakePrivateFolder(shared + "/content-cache"));
    WriteFile("shared/file", "x");
    EXPECT_FALSE(MakePrivateFolder(shared + "/file/below"));
    EXPECT_FALSE(MakePrivateFolder(QString()));
}

// A link planted in a private folder's place is refused, whatever it names: what the
// program then writes there would land in the link's target.
TEST_F(CommonLibFolders, LinkInAPrivateFoldersPlaceIsRefused)
{
    const QString elsewhere = PathOf("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QFile::Permissions mode = QFile::permissions(elsewhere);
    ASSERT_TRUE(QFile::link(elsewhere, PathOf("to-folder")));
    ASSERT_TRUE(QFile::link(PathOf("nowhere"), PathOf("dangling")));
    // The names cover a link to a folder, the same link with a trailing slash, a dangling link,
    // and a path that passes through the link and climbs back with "..". Each one is refused, and
    // both links stay links. The dangling link's target is not created, and the linked folder
    // keeps its mode and stays empty.
    for (const char *name : {"to-folder", "to-folder/", "dangling", "to-folder/below/.."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(MakePrivateFolder(PathOf(name)));
        EXPECT_TRUE(QFileInfo(PathOf("to-folder")).isSymLink());
        EXPECT_TRUE(QFileInfo(PathOf("dangling")).isSymLink());
    }
    EXPECT_FALSE(QFileInfo::exists(PathOf("nowhere")));
    EXPECT_EQ(QFile::permissions(elsewhere), mode);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // A link higher up the path is the user's own (a home on another disk, say): followed.
    EXPECT_TRUE(MakePrivateFolder(PathOf("to-folder/below")));
    EXPECT_TRUE(QFileInfo(elsewhere + "/below").isDir());
}
