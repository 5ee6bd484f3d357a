/*
 * Makes and copies list items, and sorts a list by a collated key built from stack and value.
 */
#include "GuidValue.h"

#include <QCollator>

#include <algorithm>

TGuidValue::TGuidValue(TTavroEvernote *ARootEvernote, const QString &ADataType, const QString &AGuid,
                       const QString &AValue, std::any ASender)
    : FDataType(ADataType)
    , FGuid(AGuid)
    , FValue(AValue)
    , FStack(ADataType == QLatin1String("Stack") ? AValue : QString())
    , FRootEvernote(ARootEvernote)
    , FSender(std::move(ASender))
{
}

std::unique_ptr<TGuidValue> TGuidValue::Clone() const
{
    return std::make_unique<TGuidValue>(FRootEvernote, FDataType, FGuid, FValue, FSender);
}

QString GuidValueSortKey(const TGuidValue &AItem)
{
    // Stack "Work" and value "Plans" give "Work/Plans"; with no stack the key is just "Plans".
    return AItem.Stack().isEmpty() ? AItem.Value() : AItem.Stack() + u'/' + AItem.Value();
}

void SortGuidValuList(TGuidValueList &AList)
{
    QCollator collator;
    // Case-sensitive, so names that differ only in letter case compare unequal.
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::stable_sort(AList.begin(), AList.end(), [&collator](const auto &a, const auto &b) {
        return collator.compare(GuidValueSortKey(*a), GuidValueSortKey(*b)) < 0;
    });
}
