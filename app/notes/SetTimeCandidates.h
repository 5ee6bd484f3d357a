#pragma once

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QTime>

#include <chrono>
#include <functional>
#include <vector>

namespace evernote::edam {
class Note;
}

// The candidate dates and times the timestamp dialog offers for a note: its resources'
// own timestamps, and what the user's date and time patterns find in the resources'
// file names and recognition texts. No widgets: the dialog shows what this gives.

// One candidate, as wall-clock fields. Only the date of a date candidate and only the
// time of day of a time candidate count; a date candidate from a timestamp keeps its
// time of day for the "past date only" test.
class TDateTimeRecData {
public:
    TDateTimeRecData(QDate ADate, QTime ATime, QString APlace, QString ASubData, bool AIsDate);

    QDate Date() const { return FDate; }
    QTime Time() const { return FTime; }
    QString Place() const { return FPlace; }
    QString SubData() const { return FSubData; }
    bool IsDate() const { return FIsDate; }
    bool IsTime() const { return !FIsDate; }
    // -1, 0 or 1: the date parts (date candidate) or the times of day (time candidate).
    int Compare(const TDateTimeRecData &B) const;
    // "m/dd" in the reference's year, else "yyyy/mm/dd".
    QString DateStrShort(QDate AToday, const QLocale &ALocale = QLocale()) const;
    // The locale's long time format without a zone name.
    QString TimeStr(const QLocale &ALocale = QLocale()) const;

private:
    QDate FDate;
    QTime FTime;
    QString FPlace;
    QString FSubData;
    bool FIsDate;
};

// What one resource offers: its file name, its timestamp (milliseconds since the
// epoch, 0 for none) and its recognition text.
struct TResourceTimeSource {
    QString FileName;
    qint64 Timestamp = 0;
    QString Recognition;
};

// The resources of a fetched note, in the note's order.
std::vector<TResourceTimeSource> ResourceTimeSources(const evernote::edam::Note &ANote);

// The text of a pattern list: APreferred when it exists, else ADefault; UTF-8 with a
// byte-order mark skipped, lines ended by LF (CR LF and CR read as LF). Empty when
// neither can be read.
QString ReadPatternListText(const QString &APreferred, const QString &ADefault);

// The patterns of one list file: APreferred when it exists, else ADefault; UTF-8, a
// byte-order mark skipped, lines split at CR LF, LF or CR. A blank line is no pattern;
// other lines are used untrimmed. A line that does not compile is skipped and told to
// ASkipped (the list name, the line number and the reason). No file means no patterns.
std::vector<QRegularExpression> LoadPatternFile(const QString &APreferred, const QString &ADefault,
                                                const std::function<void(const QString &)> &ASkipped = {});

bool TryEncodeDateText(const QString &AYear, const QString &AMonth, const QString &ADay, QDate &ADate);
bool TryEncodeTimeText(const QString &AHour, const QString &AMinute, const QString &ASecond, QTime &ATime);
QTime TimeWithoutMSec(QTime ATime);

// Every candidate of the resources, in the order found (resources from the last to
// the first). ABias is local standard time minus UTC: a file-name time read as UTC is
// shown as a local standard time of day.
std::vector<TDateTimeRecData> CollectDateTimeCandidates(const std::vector<TResourceTimeSource> &AResources,
                                                        const std::vector<QRegularExpression> &ADatePatterns,
                                                        const std::vector<QRegularExpression> &ATimePatterns,
                                                        std::chrono::seconds ABias);

// One row of the dialog's date or time list.
struct TCandidateRow {
    QString Place;
    QString Text;
    QString SubData;
    int Index = -1; // the candidate's position in the collected list
};

struct TCandidateRows {
    std::vector<TCandidateRow> Dates;
    std::vector<TCandidateRow> Times;
};

// The lists' rows: latest first, one row per distinct text. With APastDateOnly a date
// candidate later than AToday 00:00 is left out; a date of today is marked "* ".
TCandidateRows BuildCandidateRows(const std::vector<TDateTimeRecData> &ACandidates, bool APastDateOnly,
                                  QDate AToday, const QLocale &ALocale = QLocale());
