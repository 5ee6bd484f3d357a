#include "FakeSearch.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <limits>

namespace {

using TKind = TFakeSearchTerm::TKind;

std::vector<QString> SplitWords(const QString &AWords)
{
    std::vector<QString> out;
    QString current;
    bool quoted = false;
    for (const QChar c : AWords) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c.isSpace() && !quoted) {
            if (!current.isEmpty())
                out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        out.push_back(current);
    return out;
}

// The moment a date value names; none for a value in no date form. The value is lower case.
std::optional<int64_t> SinceOf(const QString &AValue, const QTimeZone &AZone, int64_t ANowMs)
{
    static const QRegularExpression absolute(
        QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(?:t(\\d{2})(\\d{2})(\\d{2}))?(z)?$"));
    static const QRegularExpression relative(QStringLiteral("^(day|week|month|year)(?:([-+])(\\d{1,5}))?$"));
    if (AValue == QLatin1String("*"))
        return std::numeric_limits<int64_t>::min();
    if (const auto m = absolute.match(AValue); m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const QTime time = m.captured(4).isEmpty()
                               ? QTime(0, 0)
                               : QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        return QDateTime(date, time, m.captured(7).isEmpty() ? AZone : QTimeZone::utc()).toMSecsSinceEpoch();
    }
    if (const auto m = relative.match(AValue); m.hasMatch()) {
        const QDate today = QDateTime::fromMSecsSinceEpoch(ANowMs, AZone).date();
        const int count = m.captured(2) == QLatin1String("-") ? -m.captured(3).toInt() : m.captured(3).toInt();
        const QString unit = m.captured(1);
        QDate start;
        if (unit == QLatin1String("day"))
            start = today.addDays(count);
        else if (unit == QLatin1String("week"))
            start = today.addDays(-(today.dayOfWeek() % 7) + 7LL * count); // weeks begin on Sunday
        else if (unit == QLatin1String("month"))
            start = QDate(today.year(), today.month(), 1).addMonths(count);
        else
            start = QDate(today.year(), 1, 1).addYears(count);
        if (!start.isValid())
            return std::nullopt;
        return QDateTime(start, QTime(0, 0), AZone).toMSecsSinceEpoch();
    }
    return std::nullopt;
}

bool TermHolds(const TFakeSearchTerm &ATerm, const TFakeSearchNote &ANote)
{
    switch (ATerm.Kind) {
    case TKind::Word: return ANote.Text.contains(ATerm.Text);
    case TKind::Title: return ANote.Title.contains(ATerm.Text);
    case TKind::Tag:
        return std::any_of(ANote.Tags.begin(), ANote.Tags.end(), [&](const QString &ATag) {
            return ATerm.Prefix ? ATag.startsWith(ATerm.Text) : ATag == ATerm.Text;
        });
    case TKind::AnyTag: return !ANote.Tags.empty();
    case TKind::Created: return ANote.Created >= *ATerm.Since;
    case TKind::Updated: return ANote.Updated >= *ATerm.Since;
    case TKind::Notebook: return ANote.Notebook == ATerm.Text;
    case TKind::Stack: return ANote.Stack == ATerm.Text;
    }
    return false;
}

bool TermMatches(const TFakeSearchTerm &ATerm, const TFakeSearchNote &ANote)
{
    // A date that could not be read matches nothing, negated or not.
    if ((ATerm.Kind == TKind::Created || ATerm.Kind == TKind::Updated) && !ATerm.Since)
        return false;
    return TermHolds(ATerm, ANote) != ATerm.Negated;
}

} // namespace

TFakeSearch ParseFakeSearch(const std::string &AWords, const QTimeZone &AZone, int64_t ANowMs)
{
    const QTimeZone zone = AZone.isValid() ? AZone : QTimeZone::utc();
    TFakeSearch search;
    for (QString w : SplitWords(QString::fromStdString(AWords).toLower())) {
        if (w == QLatin1String("any:")) {
            search.Any = true;
            continue;
        }
        TFakeSearchTerm term;
        term.Negated = w.startsWith(QLatin1Char('-')) && w.size() > 1;
        if (term.Negated)
            w.remove(0, 1);
        const qsizetype colon = w.indexOf(QLatin1Char(':'));
        const QString label = colon > 0 ? w.left(colon) : QString();
        QString value = w.mid(colon + 1);
        if (label == QLatin1String("tag") && value == QLatin1String("*")) {
            term.Kind = TKind::AnyTag;
        } else if (label == QLatin1String("created") || label == QLatin1String("updated")) {
            term.Kind = label == QLatin1String("created") ? TKind::Created : TKind::Updated;
            term.Since = SinceOf(value, zone, ANowMs);
        } else {
            if (label == QLatin1String("tag"))
                term.Kind = TKind::Tag;
            else if (label == QLatin1String("intitle"))
                term.Kind = TKind::Title;
            else if (label == QLatin1String("notebook"))
                term.Kind = TKind::Notebook;
            else if (label == QLatin1String("stack"))
                term.Kind = TKind::Stack;
            else
                value = w;
            term.Prefix = value.endsWith(QLatin1Char('*'));
            if (term.Prefix)
                value.chop(1);
            if (value.isEmpty())
                continue;
            term.Text = value;
        }
        search.Terms.push_back(term);
    }
    return search;
}

bool FakeSearchMatches(const TFakeSearch &ASearch, const TFakeSearchNote &ANote)
{
    bool anyTerm = false;
    bool anyMatched = false;
    for (const auto &term : ASearch.Terms) {
        const bool matched = TermMatches(term, ANote);
        if (term.Kind == TKind::Notebook || term.Kind == TKind::Stack || !ASearch.Any) {
            if (!matched)
                return false;
            continue;
        }
        anyTerm = true;
        anyMatched = anyMatched || matched;
    }
    return !anyTerm || anyMatched;
}
