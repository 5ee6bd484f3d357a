// Replacing files on a full file system: a small tmpfs, filled up before the save.

#include "foundation/CommonLib.h"
#include "foundation/IniFile.h"
#include "foundation/XmlFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <sys/mount.h>

namespace {

// Mounts a 256 KiB tmpfs over the temporary folder. Mounting needs privilege, so the test is
// skipped when the mount fails.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        if (mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        FMounted = true;
    }
    void TearDown() override
    {
        // MNT_DETACH lets the unmount go through even if something still holds the mount;
        // QTemporaryDir then removes the underlying folder.
        if (FMounted)
            umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
    }
    QString Path(const QString &AName) const { return FDir.filePath(AName); }
    // Fills the file system but for a few KiB, so a save starts and then runs out of room.
    void Fill()
    {
        QFile filler(Path(QStringLiteral("filler")));
        // Writes unbuffered, so the first short write marks the moment the file system is full.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
        // Shrinking the filler by 8192 bytes leaves about 8 KiB free, far less than the
        // 100000-character payload each save tries to write.
        ASSERT_TRUE(filler.resize(filler.size() - 8192));
    }

    QTemporaryDir FDir;
    bool FMounted = false;
};

QByteArray ReadAll(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

TEST_F(FullDisk, EveryReplacedFileKeepsItsOldContentAndTheSaveFails)
{
    // 100000 characters of 'x' exceed the 8 KiB left free, so every save runs out of room partway
    // through.
    const QString big(100000, u'x');
    struct TCase {
        const char *What;
        QString Name;
        QByteArray Old;
        std::function<bool(const QString &)> Save;
    };
    const std::vector<TCase> cases{
        {"ReplaceFileContent", "plain.bin", "old bytes",
         [&](const QString &p) { return ReplaceFileContent(p, big.toUtf8()); }},
        {"SaveTextToFile", "note.json", "{\"old\":1}",
         [&](const QString &p) { return SaveTextToFile(p, big); }},
        {"SaveTextToFile with a mode", "accounts.json", "{\"accounts\":[]}",
         [&](const QString &p) { return SaveTextToFile(p, big, false, TTextEncoding::Detect, SecretFileMode()); }},
        {"TIniFile", "Sorvanel.ini", "[Main]\r\nA=1\r\n",
         [&](const QString &p) { return TIniFile(p).WriteString(QStringLiteral("Main"), QStringLiteral("B"), big); }},
        {"TXMLIniFileTavro", "lang.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root/>\n",
         [&](const QString &p) {
             TXMLIniFileTavro xml(p);
             // With auto-update off, WriteString only changes the document in memory; UpdateFile
             // is the single write under test.
             xml.SetAutoUpdate(false);
             xml.WriteString(QStringLiteral("Big"), big);
             // UpdateFile reports failure by throwing EXmlFileError, which is turned into the
             // false result the other savers return.
             try {
                 xml.UpdateFile();
             } catch (const EXmlFileError &) {
                 return false;
             }
             return true;
         }},
    };
    for (const auto &c : cases) {
        // Drops the previous case's filler so the old content can be written and the file system
        // refilled.
        QFile::remove(Path(QStringLiteral("filler")));
        {
            QFile old(Path(c.Name));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(c.Old);
        }
        Fill();
        EXPECT_FALSE(c.Save(Path(c.Name))) << c.What;
        EXPECT_EQ(ReadAll(Path(c.Name)), c.Old) << c.What;
        // No temporary file is left behind to eat the space.
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files).size(), qsizetype(2)) << c.What;
        // Removing the target frees its space for the next case.
        QFile::remove(Path(c.Name));
    }
}
