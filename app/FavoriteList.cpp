/*
 * Keeps the toolbar's shortcuts as plain records: a record without a name is a separator, and a
 * button's image and hint come from its fields in a fixed order of precedence. The list is read
 * from and written to JSON, with surplus separators dropped on save. A drag becomes an order of
 * old indexes from MoveOrder, which ReorderedFavorites then applies.
 */
#include "FavoriteList.h"

#include "NotebookImages.h"

namespace favorites {

bool IsSeparator(const TFavoriteRecord &ARecord)
{
    return ARecord.name.isEmpty();
}

void RemoveSurplusSeparators(QList<TFavoriteRecord> &AList)
{
    while (!AList.isEmpty() && IsSeparator(AList.first()))
        AList.removeFirst();
    // Walks from the back so a removal never shifts an index still to visit; A,S,S,S ends as A,S.
    for (qsizetype i = AList.size() - 1; i >= 1; --i) {
        if (IsSeparator(AList[i]) && IsSeparator(AList[i - 1]))
            AList.removeAt(i);
    }
}

int FavoriteImageIndex(const TFavoriteRecord &ARecord)
{
    using namespace notebookimages;
    if (IsSeparator(ARecord))
        return -1;
    // Kept as the toolbar has always shown them: a note of a linked notebook carries the
    // linked notebook's GUID and so shows the shared-notebook image, and words that
    // begin with "stack:" show it too, although a stack node has its own image.
    if (!ARecord.linkedNotebookGuid.isEmpty())
        return ARecord.tagGuid.isEmpty() ? LogPopulation : SmartTag;
    if (!ARecord.notebookGuid.isEmpty())
        return Log;
    if (!ARecord.tagGuid.isEmpty())
        return SmartTag;
    if (ARecord.words.trimmed().toLower().startsWith(QLatin1String("stack:")))
        return LogPopulation;
    if (!ARecord.noteGuid.isEmpty())
        return Editor;
    if (!ARecord.words.isEmpty())
        return ShowWordDiff;
    return LoginUser;
}

QString FavoriteHint(const TFavoriteRecord &ARecord)
{
    QString hint = ARecord.words;
    if (!ARecord.shard.isEmpty() && ARecord.userId > 0) {
        if (!hint.isEmpty())
            hint += QStringLiteral("\r\n");
        hint += ARecord.shard + u'/' + QString::number(ARecord.userId);
    }
    return hint;
}

TJsonFileRead LoadFavoriteFile(const QString &APath, TFavoriteRecordList &AList)
{
    // Read into a separate record so that only a fully loaded file replaces AList; any other
    // status leaves it empty.
    AList.favorites.clear();
    TFavoriteRecordList read;
    TJsonFileRead result = LoadJsonRecord(APath, read);
    if (result.Status == TJsonFileStatus::Loaded)
        AList = std::move(read);
    return result;
}

bool SaveFavoriteFile(const QString &APath, TFavoriteRecordList &AList)
{
    RemoveSurplusSeparators(AList.favorites);
    return SaveJsonRecord(APath, AList);
}

QList<TFavoriteRecord> ReorderedFavorites(const QList<TFavoriteRecord> &AList, const QList<int> &AOrder)
{
    QList<TFavoriteRecord> result;
    result.reserve(AOrder.size());
    for (int index : AOrder)
        if (index >= 0 && index < AList.size())
            result.append(AList[index]);
    return result;
}

std::optional<QList<int>> MoveOrder(int ACount, int AFrom, int ABefore)
{
    // Example: ACount 4, AFrom 0, ABefore 3 gives 1,2,0,3, since AFrom goes in when i reaches
    // ABefore and is skipped at its own place.
    if (AFrom < 0 || AFrom >= ACount || ABefore < 0 || ABefore > ACount)
        return std::nullopt;
    // In front of itself or of its own successor: the entry stays where it is.
    if (ABefore == AFrom || ABefore == AFrom + 1)
        return std::nullopt;
    QList<int> order;
    order.reserve(ACount);
    for (int i = 0; i < ACount; ++i) {
        if (i == ABefore)
            order.append(AFrom);
        if (i != AFrom)
            order.append(i);
    }
    // The loop never reaches ACount, so a move to the end appends here.
    if (ABefore == ACount)
        order.append(AFrom);
    return order;
}

TResultMenuState ResultMenuState(const TResultMenuInput &AInput)
{
    TResultMenuState state;
    // A note can be added only from a non-empty result where the visible list has something
    // chosen: a report selection or a summary item index of 0 or more.
    state.AddNote = AInput.ResultNotEmpty && ((AInput.ReportVisible && AInput.ReportHasSelection)
                                              || (AInput.SummaryVisible && AInput.SummaryItemIndex >= 0));
    state.AddNodeAndWords = AInput.TreeNodeBelowTop;
    state.AddWords = !AInput.SearchWords.trimmed().isEmpty();
    return state;
}

std::optional<QString> AskShortcutCaption(const std::function<bool(QString &AValue)> &AAsk, const QString &AProposed)
{
    QString value = AProposed;
    // AAsk may overwrite value, so after an empty answer the next question shows the empty text
    // rather than the proposal.
    for (;;) {
        if (!AAsk(value))
            return std::nullopt;
        if (!value.isEmpty())
            return value;
    }
}

} // namespace favorites
