/*
 * Tests the string cipher and the machine-bound token helpers. EncryptString stores text as 32 hex
 * digits of an alphanumeric salt, then 32 for the initialisation vector, then 32 for each padded
 * block. DecryptString reads that form back, returning false for short or partial forms and
 * raising ECryptError for text that is not hexadecimal. An injected FakeRandom fixes the salt and
 * vector so a golden stored form can be checked byte for byte. The fixture tests derive a pass
 * phrase from volume facts and check that EncryptToken and DecryptToken round-trip tokens and
 * refuse plain ones.
 */
#include "foundation/WinCrypt.h"
#include "support/FakeRandom.h"
#include "support/TempDir.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString Pass = QStringLiteral("pass phrase");
// The first 32 hex digits are the salt; each following group of 32 is the vector or one cipher
// block, so a valid form has at least two groups.
const QRegularExpression StoredForm(QStringLiteral("^[0-9a-f]{32}([0-9a-f]{32})+$"));
// The salt is 16 ASCII letters or digits, checked after hex-decoding the first 32 characters.
const QRegularExpression SaltText(QStringLiteral("^[0-9a-zA-Z]{16}$"));

QByteArray Sequence(int from, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(from + i));
    return bytes;
}

} // namespace

// The 15, 16 and 17 character texts sit on and around the 16-byte block size; the Japanese text
// checks that lengths count UTF-8 bytes rather than characters.
TEST(WinCrypt, RoundTripsTextsOfEveryBlockBoundary)
{
    const QString texts[] = {
        QStringLiteral("S=s1:U=12345:E=18f0a1b2c3d:C=18e0a1b2c3d:P=1cd:A=en-sorvanel:V=2:H=abcdef0123456789"),
        QStringLiteral("日本語のノート"),
        QStringLiteral("a"),
        QString(15, u'x'),
        QString(16, u'y'),
        QString(17, u'z'),
    };
    TTavroWinCrypt crypt;
    for (const QString &text : texts) {
        SCOPED_TRACE(text.size());
        const QString stored = crypt.EncryptString(text, Pass);
        EXPECT_TRUE(StoredForm.match(stored).hasMatch()) << stored.toStdString();
        // salt + initialisation vector + whole blocks of the padded UTF-8 text
        const qsizetype blocks = text.toUtf8().size() / 16 + 1;
        EXPECT_EQ(stored.size(), 32 + 32 + 32 * blocks);
        EXPECT_TRUE(SaltText.match(QString::fromLatin1(QByteArray::fromHex(stored.left(32).toLatin1()))).hasMatch());

        // Preset so that a passing decrypt must really overwrite the output.
        QString plain = QStringLiteral("unchanged");
        ASSERT_TRUE(crypt.DecryptString(stored, Pass, plain));
        EXPECT_EQ(plain, text);
    }
}

TEST(WinCrypt, TwoEncryptionsDifferAndBothDecrypt)
{
    TTavroWinCrypt crypt;
    const QString a = crypt.EncryptString(QStringLiteral("token"), Pass);
    const QString b = crypt.EncryptString(QStringLiteral("token"), Pass);
    EXPECT_NE(a, b);
    // The salts differ as well as the whole forms, so each call draws fresh random bytes.
    EXPECT_NE(a.left(32), b.left(32));
    QString pa, pb;
    ASSERT_TRUE(crypt.DecryptString(a, Pass, pa));
    ASSERT_TRUE(crypt.DecryptString(b, Pass, pb));
    EXPECT_EQ(pa, QStringLiteral("token"));
    EXPECT_EQ(pb, QStringLiteral("token"));
}

// Salt bytes 00..0f give "0123456789abcdef", the vector is 10..1f; the expected text was
// made independently with `openssl enc -aes-256-cbc` and the MD5-derived key.
TEST(WinCrypt, GoldenVectorFreezesTheStoredForm)
{
    // The fake supplies bytes 0 to 31 in order; the existing comment above gives how they split
    // between salt and vector.
    TTavroWinCrypt crypt(std::make_shared<testsupport::FakeRandom>(Sequence(0, 32)));
    const QString golden = QStringLiteral("30313233343536373839616263646566"
                                          "101112131415161718191a1b1c1d1e1f"
                                          "11ed804d265f377648350b8a86899f5d");
    EXPECT_EQ(crypt.EncryptString(QStringLiteral("S=s1:U=1:E=1"), Pass), golden);

    // A crypt with its default random source decrypts the golden form, so decryption needs only
    // the stored text and the pass phrase.
    TTavroWinCrypt other;
    QString plain;
    ASSERT_TRUE(other.DecryptString(golden, Pass, plain));
    EXPECT_EQ(plain, QStringLiteral("S=s1:U=1:E=1"));
    // Upper-case hex digits decode the same as lower case.
    ASSERT_TRUE(other.DecryptString(golden.toUpper(), Pass, plain));
    EXPECT_EQ(plain, QStringLiteral("S=s1:U=1:E=1"));
}

TEST(WinCrypt, SaltDrawsAgainInsteadOfFavouringLowCharacters)
{
    // 248 would map onto '0' by a plain modulo; it must be drawn again, leaving 61 = 'Z'.
    TTavroWinCrypt crypt(std::make_shared<testsupport::FakeRandom>(QByteArray("\xf8\x3d", 2)));
    const QString stored = crypt.EncryptString(QStringLiteral("x"), Pass);
    EXPECT_EQ(QByteArray::fromHex(stored.left(32).toLatin1()), QByteArray(16, 'Z'));

    // A source yielding just 0xff, or nothing at all, makes EncryptString raise ECryptError
    // instead of returning a salt.
    TTavroWinCrypt broken(std::make_shared<testsupport::FakeRandom>(QByteArray("\xff")));
    EXPECT_THROW(broken.EncryptString(QStringLiteral("x"), Pass), ECryptError);
    TTavroWinCrypt empty(std::make_shared<testsupport::FakeRandom>(QByteArray()));
    EXPECT_THROW(empty.EncryptString(QStringLiteral("x"), Pass), ECryptError);
}

TEST(WinCrypt, EmptyAndBlankTexts)
{
    TTavroWinCrypt crypt;
    // Empty text encrypts to an empty string, with no salt or vector.
    EXPECT_EQ(crypt.EncryptString(QString(), Pass), QString());
    // Empty and whitespace-only stored forms decrypt successfully to empty text.
    for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t\r\n")}) {
        QString plain = QStringLiteral("old");
        EXPECT_TRUE(crypt.DecryptString(blank, Pass, plain));
        EXPECT_TRUE(plain.isEmpty());
    }
}

TEST(WinCrypt, WrongPassPhraseNeverGivesThePlainTextNorThrows)
{
    TTavroWinCrypt crypt;
    const QString secret = QStringLiteral("S=s1:U=99:E=123");
    // Across 300 pass phrases either return value is accepted; what must hold is that the secret
    // never comes back and that a false return leaves the output untouched.
    for (int i = 0; i < 300; ++i) {
        const QString stored = crypt.EncryptString(secret, Pass);
        QString plain = QStringLiteral("unchanged");
        bool ok = true;
        ASSERT_NO_THROW(ok = crypt.DecryptString(stored, Pass + QString::number(i), plain));
        EXPECT_NE(plain, secret);
        if (!ok) {
            EXPECT_EQ(plain, QStringLiteral("unchanged"));
        }
    }
}

TEST(WinCrypt, DamagedStoredFormsFailOrRaiseAsDocumented)
{
    TTavroWinCrypt crypt;
    const QString stored = crypt.EncryptString(QStringLiteral("token"), Pass);
    QString plain = QStringLiteral("unchanged");

    // Hexadecimal but not whole cipher blocks, or nothing behind the salt: false.
    EXPECT_FALSE(crypt.DecryptString(stored.left(stored.size() - 2), Pass, plain));
    // The salt alone, or salt plus vector with no cipher block, is too short to decrypt.
    EXPECT_FALSE(crypt.DecryptString(stored.left(32), Pass, plain));
    EXPECT_FALSE(crypt.DecryptString(stored.left(64), Pass, plain));
    EXPECT_EQ(plain, QStringLiteral("unchanged"));

    // Not hexadecimal at all (a token kept in plain text), odd length, junk in the body: raise.
    for (const QString &bad : {QStringLiteral("S=s1:U=1:E=18f0a1b2c3d:P=1cd"), stored.left(stored.size() - 1),
                               stored.left(40) + u'g' + stored.mid(41)}) {
        EXPECT_THROW(crypt.DecryptString(bad, Pass, plain), ECryptError);
        EXPECT_EQ(plain, QStringLiteral("unchanged"));
    }
}

TEST(WinCrypt, Md5HexOfTextHashesUtf8)
{
    EXPECT_EQ(Md5HexOfText(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(Md5HexOfText(QStringLiteral("日本語")), QStringLiteral("00110af8b4393ef3f72c50be5b332bec"));
}

// TempDirTest supplies the scratch directory behind PathOf, WriteFile and Dir.
class MachinePassphrase : public testsupport::TempDirTest {};

TEST_F(MachinePassphrase, FactsJoinInTheirOrderAndFailuresStayEmpty)
{
    // The braces fill the facts in declaration order, and VolumeFactsText joins them in that order
    // with no separators.
    const TVolumeFacts facts{QStringLiteral("3"), QStringLiteral("ext4"), QStringLiteral("255"),
                             QStringLiteral("0A1B2C3D"), QStringLiteral("107374182400")};
    EXPECT_EQ(VolumeFactsText(facts), QStringLiteral("3ext42550A1B2C3D107374182400"));

    const QString missing = PathOf(QStringLiteral("no/such/program"));
    // For a path that does not exist only the drive type is filled, so the joined text is just
    // "3".
    const TVolumeFacts none = QueryVolumeFacts(missing);
    EXPECT_EQ(VolumeFactsText(none), QStringLiteral("3"));
    // Even then a fixed 32-digit pass phrase is produced rather than an error.
    EXPECT_EQ(BuildMachinePassphrase(missing), QStringLiteral("ececfff2183faa8392dd75db2e187f6c"));
}

TEST_F(MachinePassphrase, SameFilesystemGivesSamePassPhrase)
{
    const QString program = WriteFile(QStringLiteral("bin/sorvanel"), "elf");
    const TVolumeFacts facts = QueryVolumeFacts(program);
    EXPECT_EQ(facts.DriveType, QStringLiteral("3"));
    EXPECT_FALSE(facts.FileSystemName.isEmpty());
    EXPECT_GT(facts.MaxComponentLength.toInt(), 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(facts.SerialNumber).hasMatch());
    EXPECT_GT(facts.TotalBytes.toULongLong(), 0u);

    const QString phrase = BuildMachinePassphrase(program);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(phrase).hasMatch());
    // The scratch directory lies on the same filesystem as the program file, so its facts and
    // therefore its pass phrase match.
    EXPECT_EQ(BuildMachinePassphrase(Dir()), phrase);
}

TEST_F(MachinePassphrase, TokensRoundTripAndPlainTokensAreRecognised)
{
    const QString program = WriteFile(QStringLiteral("sorvanel"), "elf");
    const QString token = QStringLiteral("S=s1:U=42:E=18f0a1b2c3d:C=18e0a1b2c3d:P=1cd:A=en:V=2:H=0123");
    const QString stored = EncryptToken(token, program);
    // The stored form must not contain the token in readable form.
    EXPECT_FALSE(stored.contains(token));
    QString back;
    ASSERT_TRUE(DecryptToken(stored, back, program));
    EXPECT_EQ(back, token);

    QString untouched = QStringLiteral("unchanged");
    // Where DecryptString raises for plain text or odd length, DecryptToken returns false and
    // leaves the output untouched.
    EXPECT_FALSE(DecryptToken(token, untouched, program));
    EXPECT_FALSE(DecryptToken(stored.left(stored.size() - 1), untouched, program));
    EXPECT_EQ(untouched, QStringLiteral("unchanged"));
}
