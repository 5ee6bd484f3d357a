#pragma once

#include <QDateTime>
#include <QFileInfoList>
#include <QString>

// Attribute bits of a directory entry, as the program has always numbered them.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;   // a plain file

// One entry of a directory search.
struct TSearchRec {
    QString Name;
    qint64 Size = 0;
    int Attr = 0;
    QDateTime Time;   // last write, local time
};

// Walks the entries of one folder that match a mask ("folder/*.css"), in name order,
// reporting files, folders or both; "." and ".." are never reported. A mask "*.*"
// matches every name, as it always did.
class TFindFirst {
public:
    TFindFirst(const QString &AFindPath, bool AFindFile, bool AFindDir);

    // Moves to the next matching entry; false when there is none.
    bool FileFind();

    // The current entry has at least one of the attribute bits of AAttr.
    bool SearchType(int AAttr) const;

    const TSearchRec &SearchRec() const { return FSR; }
    bool SearchIsDir() const { return SearchType(faDirectory); }
    QDateTime SearchDateTime() const { return FSR.Time; }

private:
    QFileInfoList ListEntries() const;
    static TSearchRec MakeRec(const QFileInfo &AInfo);

    QString FFindPath;
    TSearchRec FSR;
    bool FFindFile;
    bool FFindDir;
    bool FFindAll;
    bool FFirstFind = false;   // the listing was made and found entries
    QFileInfoList FEntries;    // the listing taken by the first search
    qsizetype FNext = 0;       // index of the next entry to look at
};
