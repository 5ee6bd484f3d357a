#pragma once

#include <QTreeWidgetItem>

class TGuidValue;
class TTavroEvernote;

// What a node of the account tree stands for. The tree owns the objects; a node only
// points at them. An account root carries its account, every other node with data its
// TGuidValue; captions such as "All accounts" carry nothing.
namespace treenode {

constexpr int GuidValueRole = Qt::UserRole + 2;
constexpr int AccountRole = Qt::UserRole + 3;

inline void SetGuidValue(QTreeWidgetItem *ANode, const TGuidValue *AValue)
{
    ANode->setData(0, GuidValueRole, QVariant::fromValue(reinterpret_cast<quintptr>(AValue)));
}

inline void SetAccount(QTreeWidgetItem *ANode, TTavroEvernote *AAccount)
{
    ANode->setData(0, AccountRole, QVariant::fromValue(reinterpret_cast<quintptr>(AAccount)));
}

inline const TGuidValue *GuidValue(const QTreeWidgetItem *ANode)
{
    return ANode ? reinterpret_cast<const TGuidValue *>(ANode->data(0, GuidValueRole).value<quintptr>()) : nullptr;
}

inline TTavroEvernote *Account(const QTreeWidgetItem *ANode)
{
    return ANode ? reinterpret_cast<TTavroEvernote *>(ANode->data(0, AccountRole).value<quintptr>()) : nullptr;
}

inline bool HasData(const QTreeWidgetItem *ANode)
{
    return GuidValue(ANode) || Account(ANode);
}

} // namespace treenode
