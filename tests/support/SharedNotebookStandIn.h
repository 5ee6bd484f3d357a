#pragma once

#include "evernote/LinkedNotebookIntf.h"

#include <memory>
#include <string>

namespace testsupport {

// A notebook shared by another user (bob, user 2 on shard s2), reached with that user's own
// store and token: stands in for a signed-in linked notebook without the sign-in.
class TSharedNotebookStandIn final : public ITavroLinkedNotebook {
public:
    TSharedNotebookStandIn(const QString &AStoreUrl, const QString &AToken, const QString &ANotebookGuid)
        : FStore(std::make_shared<TNoteStoreClient>(AStoreUrl)), FToken(AToken), FGuid(ANotebookGuid)
    {
    }
    TSharedNotebookStandIn(const std::string &AStoreUrl, const std::string &AToken, const std::string &ANotebookGuid)
        : TSharedNotebookStandIn(QString::fromStdString(AStoreUrl), QString::fromStdString(AToken),
                                 QString::fromStdString(ANotebookGuid))
    {
    }
    const evernote::edam::LinkedNotebook &LinkedNotebook() const override { return FRecord; }
    std::shared_ptr<TNoteStoreClient> NoteStore() const override { return FStore; }
    const evernote::edam::User *UserStoreUser() const override { return nullptr; }
    bool Enable() const override { return true; }
    QString Guid() const override { return FGuid; }
    QString Token() const override { return FToken; }
    const TGuidValueList &TagList() const override { return FTags; }
    QString Shard() override { return QStringLiteral("s2"); }
    qint32 UserId() override { return 2; }
    QString Username() override { return QStringLiteral("bob"); }
    bool Authentication() override { return true; }

private:
    evernote::edam::LinkedNotebook FRecord;
    std::shared_ptr<TNoteStoreClient> FStore;
    QString FToken, FGuid;
    TGuidValueList FTags;
};

} // namespace testsupport
