#pragma once

#include <QString>

#include <any>
#include <memory>
#include <vector>

class TTavroEvernote;

// One item of an account's notebook, linked-notebook, tag and stack lists, and the
// data of the account tree's nodes. Data types in use: "Notebook", "LinkedNotebook",
// "Stack", "Tag", "LinkedNotebookTag", and for tree roots "NotebookRoot",
// "LinkedNotebookRoot", "TagRoot", "TrashRoot".
class TGuidValue {
public:
    // ASender is the shared object the item stands for (a std::shared_ptr of the
    // service record or linked-notebook object), or empty. Only a "Stack" item starts
    // with a stack: its value.
    TGuidValue(TTavroEvernote *ARootEvernote, const QString &ADataType, const QString &AGuid,
               const QString &AValue, std::any ASender = {});
    virtual ~TGuidValue() = default;

    // A new item made the same way, so its Stack follows the construction rule: a
    // Notebook's stack is not carried over.
    std::unique_ptr<TGuidValue> Clone() const;

    QString DataType() const { return FDataType; }
    QString Guid() const { return FGuid; }
    QString Value() const { return FValue; }
    QString Stack() const { return FStack; }
    void SetStack(const QString &AStack) { FStack = AStack; }
    TTavroEvernote *RootEvernote() const { return FRootEvernote; }
    const std::any &Data() const { return FSender; }

    // The shared object when it was given as std::shared_ptr<T>, else null.
    template <class T>
    std::shared_ptr<T> DataAs() const
    {
        if (const auto *p = std::any_cast<std::shared_ptr<T>>(&FSender))
            return *p;
        return nullptr;
    }

private:
    QString FDataType;
    QString FGuid;
    QString FValue;
    QString FStack;
    TTavroEvernote *FRootEvernote; // not owned: the account outlives its items
    std::any FSender;
};

using TGuidValueList = std::vector<std::unique_ptr<TGuidValue>>;

// The sort key: stack + "/" + value for an item with a stack, else the value.
QString GuidValueSortKey(const TGuidValue &AItem);

// Ascending by sort key, locale-aware and case-sensitive; ties in no defined order.
void SortGuidValuList(TGuidValueList &AList);
