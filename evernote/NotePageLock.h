#pragma once

#include <QString>

#include <memory>

// Keeps two builds of one note's cache files (a tab and a note window showing the same
// note) from writing them at the same time. Held for its lifetime; builds of other
// notes are not held up.
class TNotePageLock {
public:
    // AKey names the note's cache: its content cache folder.
    explicit TNotePageLock(const QString &AKey);
    ~TNotePageLock();
    TNotePageLock(const TNotePageLock &) = delete;
    TNotePageLock &operator=(const TNotePageLock &) = delete;

    struct TEntry; // opaque: one lock shared by every holder of a key

private:
    QString FKey;
    std::shared_ptr<TEntry> FEntry;
};
