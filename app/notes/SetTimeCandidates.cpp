/*
 * Turns a note's resources into candidate dates and times for the timestamp dialog.
 * ResourceTimeSources takes each resource's file name, timestamp and recognition text, and
 * LoadPatternFile compiles the user's date and time pattern lists. CollectDateTimeCandidates
 * builds the candidates from the timestamps and from every pattern match. BuildCandidateRows then
 * filters and sorts them, drops repeated rows and formats the rest, each row keeping its
 * candidate's index so the dialog can get back the exact value.
 */
#include "SetTimeCandidates.h"

#include "evernote/EdamText.h"
#include "evernote/EdamTime.h"
#include "foundation/CommonLib.h"

#include <Types_types.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

int Sign(qint64 AValue)
{
    return AValue < 0 ? -1 : (AValue > 0 ? 1 : 0);
}

int ToNumber(const QString &AText)
{
    // Text that is not a number gives -1, which each range test below rejects, since every minimum
    // is 0 or more.
    bool ok = false;
    const int value = AText.toInt(&ok);
    return ok ? value : -1;
}

// The locale's long time format with its zone-name fields (and the blanks before them)
// taken out; quoted text stays.
QString LongTimeFormatWithoutZone(const QLocale &ALocale)
{
    // Outside single quotes, 't' is the zone-name field. Removing it also removes the blanks
    // before it, so "HH:mm:ss t" becomes "HH:mm:ss". A 't' inside quoted text is kept, and the
    // quote characters themselves are copied.
    const QString format = ALocale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't') {
            while (!result.isEmpty() && result.back().isSpace())
                result.chop(1);
            continue;
        }
        result += c;
    }
    // Removes the blank left when the zone name came first, as in "t HH:mm", which leaves "
    // HH:mm".
    return result.trimmed();
}

// Every non-empty match of the pattern in the text, with the number of the highest
// group that took part.
template <typename TFound> void EachMatch(const QRegularExpression &APattern, const QString &AText, TFound AFound)
{
    auto it = APattern.globalMatch(AText);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // A pattern that can match nothing, such as \d*, would otherwise report an empty match at
        // every position.
        if (match.capturedLength(0) == 0)
            continue;
        // lastCapturedIndex is the highest group that took part. Callers require at least 3 groups
        // for a date and at least 2 for a time.
        AFound(match, match.lastCapturedIndex());
    }
}

// Every time candidate carries this one date, so only their times of day differ.
const QDate kTimeCandidateDate(1899, 12, 30);

} // namespace

TDateTimeRecData::TDateTimeRecData(QDate ADate, QTime ATime, QString APlace, QString ASubData, bool AIsDate)
    : FDate(ADate), FTime(ATime), FPlace(std::move(APlace)), FSubData(std::move(ASubData)), FIsDate(AIsDate)
{
}

int TDateTimeRecData::Compare(const TDateTimeRecData &B) const
{
    // Days only: B.daysTo(FDate) is positive when this date is later. With this on the 5th and B
    // on the 3rd it is 2, giving 1.
    if (FIsDate)
        return Sign(B.FDate.daysTo(FDate));
    // Times of day, to the millisecond; the shared date plays no part.
    return Sign(B.FTime.msecsTo(FTime));
}

QString TDateTimeRecData::DateStrShort(QDate AToday, const QLocale &ALocale) const
{
    // Both dates are taken at midnight, so only the calendar date reaches ShortDateText.
    return ShortDateText(QDateTime(FDate, QTime(0, 0)), QDateTime(AToday, QTime(0, 0)), ALocale);
}

QString TDateTimeRecData::TimeStr(const QLocale &ALocale) const
{
    return ALocale.toString(FTime, LongTimeFormatWithoutZone(ALocale));
}

std::vector<TResourceTimeSource> ResourceTimeSources(const evernote::edam::Note &ANote)
{
    std::vector<TResourceTimeSource> sources;
    // A note whose resources were not set gives an empty list.
    if (!ANote.__isset.resources)
        return sources;
    for (const auto &resource : ANote.resources) {
        TResourceTimeSource source;
        if (resource.__isset.attributes) {
            if (resource.attributes.__isset.fileName)
                source.FileName = EdamToQString(resource.attributes.fileName);
            if (resource.attributes.__isset.timestamp)
                source.Timestamp = resource.attributes.timestamp;
        }
        if (resource.__isset.recognition && resource.recognition.__isset.body)
            source.Recognition = EdamToQString(resource.recognition.body);
        // One source per resource, even when none of its fields are set.
        sources.push_back(std::move(source));
    }
    return sources;
}

QString ReadPatternListText(const QString &APreferred, const QString &ADefault)
{
    // The same preferred-else-default choice that LoadPatternFile uses for the file name in its
    // messages.
    QFile file(QFileInfo::exists(APreferred) ? APreferred : ADefault);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text = QString::fromUtf8(bytes);
    // CR LF is replaced first; the other way round it would become two LFs, and the line numbers
    // in skip messages would drift.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

std::vector<QRegularExpression> LoadPatternFile(const QString &APreferred, const QString &ADefault,
                                                const std::function<void(const QString &)> &ASkipped)
{
    std::vector<QRegularExpression> patterns;
    const QString path = QFileInfo::exists(APreferred) ? APreferred : ADefault;
    // Lines are indexed before blank ones are skipped, so i + 1 is the line's number in the file.
    const QStringList lines = ReadPatternListText(APreferred, ADefault).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (IsEmptyText(lines[i]))
            continue;
        QRegularExpression pattern(lines[i]);
        if (!pattern.isValid()) {
            if (ASkipped)
                ASkipped(QStringLiteral("%1 line %2: %3").arg(QFileInfo(path).fileName()).arg(i + 1).arg(pattern.errorString()));
            continue;
        }
        // Compiles the pattern now rather than on its first match.
        pattern.optimize();
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

bool TryEncodeDateText(const QString &AYear, const QString &AMonth, const QString &ADay, QDate &ADate)
{
    const int year = ToNumber(AYear), month = ToNumber(AMonth), day = ToNumber(ADay);
    // Years 1900 to 2100 only. QDate::isValid also rejects days the month lacks, such as 31 in a
    // 30-day month.
    if (year < 1900 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31
        || !QDate::isValid(year, month, day))
        return false;
    ADate = QDate(year, month, day);
    return true;
}

bool TryEncodeTimeText(const QString &AHour, const QString &AMinute, const QString &ASecond, QTime &ATime)
{
    const int hour = ToNumber(AHour), minute = ToNumber(AMinute), second = ToNumber(ASecond);
    // Seconds 0 to 59 only; no leap second.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    ATime = QTime(hour, minute, second);
    return true;
}

QTime TimeWithoutMSec(QTime ATime)
{
    return QTime(ATime.hour(), ATime.minute(), ATime.second());
}

std::vector<TDateTimeRecData> CollectDateTimeCandidates(const std::vector<TResourceTimeSource> &AResources,
                                                        const std::vector<QRegularExpression> &ADatePatterns,
                                                        const std::vector<QRegularExpression> &ATimePatterns,
                                                        std::chrono::seconds ABias)
{
    std::vector<TDateTimeRecData> list;
    // Resources are read from the last to the first; every candidate of a resource carries its
    // file name as SubData.
    for (auto it = AResources.rbegin(); it != AResources.rend(); ++it) {
        const QString &name = it->FileName;
        const auto add = [&](QDate ADate, QTime ATime, const QString &APlace, bool AIsDate) {
            // Date candidates keep their date; time candidates get kTimeCandidateDate.
            list.emplace_back(AIsDate ? ADate : kTimeCandidateDate, ATime, APlace, name, AIsDate);
        };

        // A timestamp of 0 or less adds nothing.
        if (it->Timestamp > 0) {
            const QDateTime local = EdamTimeToDateTime(it->Timestamp, false);
            const QDateTime utc = EdamTimeToDateTime(it->Timestamp, true);
            // A fixed offset of seven hours behind UTC, with no daylight-saving switch.
            const QDateTime pdt = utc.addSecs(-7 * 3600);
            for (const auto &[moment, place] : {std::pair{local, QStringLiteral("Timestamp")},
                                                std::pair{utc, QStringLiteral("Timestamp(UTC)")},
                                                std::pair{pdt, QStringLiteral("Timestamp(PDT)")}}) {
                // Each of the three readings adds a date candidate and a time candidate: six per
                // timestamp.
                add(moment.date(), moment.time(), place, true);
                add(moment.date(), moment.time(), place, false);
            }
        }

        const auto dates = [&](const QString &AText, const QString &APlace) {
            for (const QRegularExpression &pattern : ADatePatterns)
                EachMatch(pattern, AText, [&](const QRegularExpressionMatch &AMatch, int AGroups) {
                    QDate date;
                    if (AGroups >= 3 && TryEncodeDateText(AMatch.captured(1), AMatch.captured(2), AMatch.captured(3), date))
                        add(date, QTime(0, 0), APlace, true);
                });
        };
        dates(name, QStringLiteral("Name"));
        if (!it->Recognition.isEmpty())
            dates(it->Recognition, QStringLiteral("Recognition"));

        const auto times = [&](const QString &AText, bool AFileName) {
            for (const QRegularExpression &pattern : ATimePatterns)
                EachMatch(pattern, AText, [&](const QRegularExpressionMatch &AMatch, int AGroups) {
                    if (AGroups < 2)
                        return;
                    QTime time;
                    if (!TryEncodeTimeText(AMatch.captured(1), AMatch.captured(2),
                                           AGroups >= 3 ? AMatch.captured(3) : QStringLiteral("0"), time))
                        return;
                    if (AFileName) {
                        add({}, time, QStringLiteral("Filename"), false);
                        // QTime::addSecs wraps around midnight: 23:30 with a bias of 9 hours
                        // (32400 seconds) gives 08:30.
                        add({}, time.addSecs(static_cast<int>(ABias.count())), QStringLiteral("Filename(UTC)"), false);
                    } else {
                        add({}, time, QStringLiteral("Recognition"), false);
                    }
                });
        };
        times(name, true);
        if (!it->Recognition.isEmpty())
            times(it->Recognition, false);
    }
    return list;
}

TCandidateRows BuildCandidateRows(const std::vector<TDateTimeRecData> &ACandidates, bool APastDateOnly,
                                  QDate AToday, const QLocale &ALocale)
{
    TCandidateRows rows;
    std::vector<int> dates, times;
    // Reading the list backwards puts, among equal values, the candidate collected last first,
    // since the stable sort keeps that order.
    for (int i = static_cast<int>(ACandidates.size()) - 1; i >= 0; --i) {
        const TDateTimeRecData &c = ACandidates[i];
        if (c.IsTime())
            times.push_back(i);
        else if (!(APastDateOnly && (c.Date() > AToday || (c.Date() == AToday && c.Time() > QTime(0, 0)))))
            dates.push_back(i);
    }
    // Latest first; equal rows keep the order they were added in.
    const auto later = [&](int A, int B) { return ACandidates[A].Compare(ACandidates[B]) > 0; };
    std::stable_sort(dates.begin(), dates.end(), later);
    std::stable_sort(times.begin(), times.end(), later);

    const auto fill = [&](const std::vector<int> &AOrder, std::vector<TCandidateRow> &ARows, auto AText) {
        for (size_t k = 0; k < AOrder.size(); ++k) {
            const TDateTimeRecData &c = ACandidates[AOrder[k]];
            // Equal dates or times give equal texts: the first of a run is the only one
            // formatted, as a recognition text may repeat one date thousands of times.
            if (k > 0 && c.Compare(ACandidates[AOrder[k - 1]]) == 0)
                continue;
            TCandidateRow row{c.Place(), AText(c), c.SubData(), AOrder[k]};
            // Different values may still read the same (a time format without seconds).
            if (!ARows.empty() && ARows.back().Text == row.Text)
                continue;
            ARows.push_back(std::move(row));
        }
    };
    fill(dates, rows.Dates, [&](const TDateTimeRecData &c) {
        // Short date, then the short day name in parentheses.
        const QString text = c.DateStrShort(AToday, ALocale) + QStringLiteral(" (")
                             + ALocale.dayName(c.Date().dayOfWeek(), QLocale::ShortFormat) + u')';
        // Today's date is marked with "* " in front.
        return c.Date() == AToday ? QStringLiteral("* ") + text : text;
    });
    fill(times, rows.Times, [&](const TDateTimeRecData &c) { return c.TimeStr(ALocale); });
    return rows;
}
