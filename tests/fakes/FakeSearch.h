#pragma once

// The search words of findNotesMetadata and findNoteCounts as the fake service reads them,
// after Evernote's search grammar.
//
// The words are split at blanks; double quotes group a phrase. Every term must match,
// unless the words hold "any:", which makes one matching term enough. A term starting
// with "-" matches where the term without it does not. Terms:
//   word, word*, "a phrase"   occurs in the title or the text (case-insensitive; a
//                             trailing "*" is allowed and ignored)
//   intitle:TEXT              occurs in the title
//   tag:NAME, tag:PREFIX*     the note has that tag; "tag:*" any tag
//   created:DATE, updated:DATE   at or after DATE (with "-": before it); DATE is
//                             yyyyMMdd or yyyyMMddTHHmmss in the user's time zone, the same
//                             with a trailing "Z" in UTC, "day", "week" (from Sunday),
//                             "month" or "year" for the start of the current one, with
//                             "-N" (or "+N") for N of them earlier (later), or "*" for any.
//                             A value in no such form matches nothing.
//   notebook:NAME, stack:NAME restrict the notes whatever "any:" says.
// Other labels (todo:, resource:, source:, ...) are taken as plain words.

#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TFakeSearchTerm {
    enum class TKind { Word, Title, Tag, AnyTag, Created, Updated, Notebook, Stack };
    TKind Kind = TKind::Word;
    bool Negated = false;
    // Lower case.
    QString Text;
    // tag:NAME* matches the tags whose names start with NAME.
    bool Prefix = false;
    // Dates: the moment the note's time is compared with; none for a value that is no date.
    std::optional<int64_t> Since;
};

struct TFakeSearch {
    std::vector<TFakeSearchTerm> Terms;
    bool Any = false;
};

// What a term is compared with: the note as the search sees it.
struct TFakeSearchNote {
    QString Title;             // lower case
    QString Text;              // lower case: the title and the text of the content
    std::vector<QString> Tags; // lower case
    QString Notebook;          // lower case
    QString Stack;             // lower case
    int64_t Created = 0;
    int64_t Updated = 0;
};

// Relative dates count from ANowMs in AZone, the user's time zone.
TFakeSearch ParseFakeSearch(const std::string &AWords, const QTimeZone &AZone, int64_t ANowMs);
bool FakeSearchMatches(const TFakeSearch &ASearch, const TFakeSearchNote &ANote);
