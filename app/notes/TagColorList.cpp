/*
 * Handles tag-name matching, colour conversion and file storage for tag colours. Names compare by
 * a fold that changes only A to Z, and the look-up, de-duplication and the form's entries all
 * share that one rule. A colour is stored as a TColor with red in the low byte and blue in the
 * third, and a negative value means no colour. Saving writes the list as JSON and as a script line
 * that parses the same JSON text.
 */
#include "TagColorList.h"

#include "evernote/Evernote.h"
#include "evernote/LinkedNotebookIntf.h"

#include <QSet>

namespace {

// The one case rule of tag names: A to Z fold to a to z, every other character stays.
char16_t FoldTagChar(char16_t AChar)
{
    // For example 'Q' becomes 'q', while 'É' stays as it is, so "Été" and "été" are different
    // names.
    return (AChar >= u'A' && AChar <= u'Z') ? char16_t(AChar + (u'a' - u'A')) : AChar;
}

} // namespace

QString FoldTagName(const QString &AName)
{
    QString folded = AName;
    for (QChar &c : folded)
        c = QChar(FoldTagChar(c.unicode()));
    return folded;
}

bool SameTagName(const QString &A, const QString &B)
{
    // Folding never changes a name's length, so names of different sizes can never be equal.
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i)
        if (FoldTagChar(A[i].unicode()) != FoldTagChar(B[i].unicode()))
            return false;
    return true;
}

qsizetype IndexOfTagColor(const QList<TTagColor> &AList, const QString &AName)
{
    // The first match wins: in a list holding "Work" then "work", only the earlier entry is ever
    // found.
    for (qsizetype i = 0; i < AList.size(); ++i)
        if (SameTagName(AList[i].tag, AName))
            return i;
    return -1;
}

QColor TagColorToQColor(TColor AColor)
{
    if (AColor < 0)
        return QColor();
    // Bytes run red, green, blue from low to high: 0x0000FF is red and 0xFF0000 is blue.
    return QColor(AColor & 0xFF, (AColor >> 8) & 0xFF, (AColor >> 16) & 0xFF);
}

TColor QColorToTagColor(const QColor &AColor)
{
    // Alpha is dropped and the result is never negative, so a picked colour never reads back as no
    // colour.
    return TColor(AColor.red() | (AColor.green() << 8) | (AColor.blue() << 16));
}

QColor LookupTagColor(const QList<TTagColor> &AList, const QString &AName)
{
    const qsizetype i = IndexOfTagColor(AList, AName);
    return i < 0 ? QColor() : TagColorToQColor(AList[i].color);
}

QString TagColorScriptText(const QString &AJsonText)
{
    QString text = AJsonText;
    // Backslashes are escaped first so that those added before quotes are not doubled; the text
    // ends up inside a single-quoted JavaScript string, and U+2028 and U+2029 are escaped because
    // they can end a line there.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\'', QStringLiteral("\\'"));
    text.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    text.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return QStringLiteral("const tagColor = JSON.parse('") + text + QStringLiteral("');");
}

TJsonFileRead LoadTagColorFile(const QString &APath, TTagColorList &AList)
{
    // AList is reset first, so no earlier entries are carried into the result.
    AList = TTagColorList();
    return LoadJsonRecord(APath, AList);
}

TTagColorSaveResult SaveTagColorFiles(const QString &AJsonPath, const QString &AScriptPath,
                                      const TTagColorList &AList)
{
    TTagColorSaveResult result;
    result.JsonSaved = SaveJsonRecord(AJsonPath, AList);
    // The two files are written independently, and each flag reports its own file, so one may save
    // while the other fails.
    result.ScriptSaved = jsonfile::SaveText(AScriptPath, TagColorScriptText(RecordToJsonText(AList)),
                                            TJsonFileKind::Plain, [](const QString &) { return true; });
    return result;
}

QStringList DistinctTagNames(const QStringList &ANames)
{
    QStringList names;
    // The folded form of every name listed: one look-up per name, also at ten thousand tags.
    QSet<QString> known;
    for (const QString &name : ANames) {
        // The set grows only when the folded name is new, so the first spelling of each name is
        // kept, in input order.
        const qsizetype before = known.size();
        known.insert(FoldTagName(name));
        if (known.size() != before)
            names.append(name);
    }
    return names;
}

QStringList CollectTagNames(const std::vector<std::shared_ptr<TTavroEvernote>> &AAccounts)
{
    QStringList names;
    const auto add = [&names](const TGuidValueList &ATags) {
        for (const auto &tag : ATags)
            names.append(tag->Value());
    };
    for (const auto &account : AAccounts) {
        // An account that is null, disabled or has no fetched tag list adds nothing, not even its
        // linked notebooks' tags.
        const TGuidValueList *tags = account ? account->FetchedTagList() : nullptr;
        if (!tags || !account->Enable())
            continue;
        add(*tags);
        if (const TGuidValueList *linkedList = account->FetchedLinkedNotebookList()) {
            // Linked-notebook items whose data is not a linked notebook are skipped.
            for (const auto &item : *linkedList)
                if (const auto linked = item->DataAs<ITavroLinkedNotebook>())
                    add(linked->TagList());
        }
    }
    return DistinctTagNames(names);
}
