#pragma once

#include "EvernoteClient.h"
#include "GuidValue.h"
#include "NoteStore.h"
#include "Types_types.h"

#include <QString>

#include <functional>
#include <memory>

class TTavroEvernote;

// A notebook of another user shared with an account: its own NoteStore client and
// token, its owner and its tags.
class ITavroLinkedNotebook {
public:
    virtual ~ITavroLinkedNotebook() = default;
    virtual const evernote::edam::LinkedNotebook &LinkedNotebook() const = 0;
    virtual std::shared_ptr<TNoteStoreClient> NoteStore() const = 0;
    virtual const evernote::edam::User *UserStoreUser() const = 0;
    virtual bool Enable() const = 0;
    virtual QString Guid() const = 0;
    virtual QString Token() const = 0;
    virtual const TGuidValueList &TagList() const = 0;
    virtual QString Shard() = 0;
    virtual qint32 UserId() = 0;
    virtual QString Username() = 0;
    virtual bool Authentication() = 0;
};

// Makes the object for one linked notebook of the account and signs it in at once.
using TLinkedNotebookFactory = std::function<std::shared_ptr<ITavroLinkedNotebook>(
    TTavroEvernote &ARootEvernote, const evernote::edam::LinkedNotebook &ALinkedNotebook)>;
