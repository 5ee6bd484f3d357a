/*
 * Builds the notebook and tag choices for a note and works out what the user changed. Notebooks
 * become texts with the note's notebook selected, tags get parent indices for a tree with loops
 * cut, and a request names only the notebook or tags that differ from the note.
 */
#include "NotebookTagChoice.h"

#include "TagColorList.h"

#include "notes/TagLineColors.h"

#include "evernote/EdamText.h"

#include "Types_types.h"

#include <QSet>

#include <memory>

TNotebookChoice NotebookChoices(const TGuidValueList &ANotebooks, const QString &ANoteNotebookGuid,
                                const QString &ANoteNotebookName)
{
    TNotebookChoice choice;
    bool found = false;
    for (const auto &notebook : ANotebooks) {
        // A notebook in a stack shows as "Stack/Name".
        const QString text =
            notebook->Stack().isEmpty() ? notebook->Value() : notebook->Stack() + u'/' + notebook->Value();
        // Only the first entry with the note's GUID is selected.
        if (!found && notebook->Guid() == ANoteNotebookGuid) {
            choice.Selected = int(choice.Texts.size());
            found = true;
        }
        choice.Texts << text;
        choice.Guids << notebook->Guid();
    }
    // A notebook that is missing from the list is appended and selected. It shows by its name, or
    // by its GUID when the name is blank.
    if (!found && !ANoteNotebookGuid.isEmpty()) {
        choice.Selected = int(choice.Texts.size());
        choice.Texts << (ANoteNotebookName.trimmed().isEmpty() ? ANoteNotebookGuid : ANoteNotebookName);
        choice.Guids << ANoteNotebookGuid;
    }
    return choice;
}

QList<int> TagTreeParents(const QList<TTagTreeEntry> &ATags)
{
    QHash<QString, int> indexOf;
    // The scan runs backwards, so for a repeated GUID the first index wins.
    for (int i = int(ATags.size()) - 1; i >= 0; --i)
        indexOf.insert(ATags[i].Guid, i);
    QList<int> parents;
    parents.reserve(ATags.size());
    for (int i = 0; i < ATags.size(); ++i) {
        const QString &parentGuid = ATags[i].ParentGuid;
        const int parent = parentGuid.isEmpty() ? -1 : indexOf.value(parentGuid, -1);
        // A tag that names itself as its parent stands at the top.
        parents << (parent == i ? -1 : parent);
    }
    // Every tag on a circle of parents stands at the top; tags hanging from the circle
    // stay below their parents.
    QList<int> onCircle;
    for (int i = 0; i < parents.size(); ++i) {
        int step = parents[i];
        // The parent chain is followed for at most as many steps as there are tags. For A→B and
        // B→A the walk from A comes back to A, so both are on the circle; C→A never returns to C
        // and stays below A.
        for (int hops = 0; step >= 0 && step != i && hops < parents.size(); ++hops)
            step = parents[step];
        if (step == i)
            onCircle << i;
    }
    // Links are cut only after every tag is checked, so the check uses the original parents.
    for (const int i : onCircle)
        parents[i] = -1;
    return parents;
}

QString TagParentGuid(const TGuidValue &ATag)
{
    if (const auto tag = ATag.DataAs<evernote::edam::Tag>(); tag && tag->__isset.parentGuid)
        return EdamToQString(tag->parentGuid);
    return QString();
}

bool NotebookChanged(const QString &ASelectedGuid, const QString &ANoteNotebookGuid)
{
    return ASelectedGuid != ANoteNotebookGuid;
}

bool TagsChanged(const QStringList &ACheckedGuids, const QStringList &ANoteTagGuids)
{
    const QSet<QString> checked(ACheckedGuids.cbegin(), ACheckedGuids.cend());
    const QSet<QString> note(ANoteTagGuids.cbegin(), ANoteTagGuids.cend());
    // Order and repeats are ignored: [a, b] and [b, a, a] count as unchanged.
    return checked != note;
}

TNotebookTagRequest NotebookTagRequest(const QString &ASelectedGuid, const QString &ANoteNotebookGuid,
                                       const QStringList &ACheckedGuids, const QStringList &ANoteTagGuids)
{
    TNotebookTagRequest request;
    // A field that did not change is left unset in the request.
    if (NotebookChanged(ASelectedGuid, ANoteNotebookGuid))
        request.NotebookGuid = ASelectedGuid;
    if (TagsChanged(ACheckedGuids, ANoteTagGuids))
        request.TagGuids = ACheckedGuids;
    return request;
}

std::optional<QColor> TagListColor(const TTagColorList &AList, const QString &ATagName)
{
    const QColor color = LookupTagColor(AList.tagcolors, ATagName);
    // A colour that is not valid means the tag has no colour in the list.
    return color.isValid() ? std::optional<QColor>(color) : std::nullopt;
}
