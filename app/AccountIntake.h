#pragma once

#include "evernote/JsonRecords.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <stop_token>

// What the account dialog does with a sign-in result and with its rows, apart from its
// widgets: reading and checking a result, merging it into the list, and the texts of the
// list's columns.
namespace accountintake {

// A web page hands the values of a sign-in result percent-encoded. Each value is
// decoded once; a value that would decode into an item separator ("&", "?") or that is
// not valid UTF-8 once decoded stays as it came. Raw values hold no "%" and pass as they are.
QString DecodeOAuthResult(const QString &ALine);

// The address a result's NoteStore URL is checked against: the sign-in page itself when
// it is served over loopback http (the local sandbox), else the service's own host.
QString OAuthTrustReference(const QString &AOAuthPageUrl);

enum class TIntakeStatus {
    Ignored,  // no token (a refused sign-in): nothing happens
    Refused,  // the result does not hold together: a message, nothing stored
    Accepted,
};

struct TIntake {
    TIntakeStatus Status = TIntakeStatus::Ignored;
    QString Reason;            // why a result was refused; never holds the token
    QString User;              // whom the result names: shard "/" user id, as it came
    QString Token;             // the token in plain text
    TEvernoteAccount Record;   // token left empty: the caller stores it encrypted
};

// The longest token a result may carry; the service's are a few hundred characters.
constexpr qsizetype MaxTokenLength = 4096;

// Reads the first line of a hand-over. Accepted only when the token is printable ASCII
// of at most MaxTokenLength characters, the user id is a positive number, the token's
// own shard ("S") and user id ("U") are the result's, and the NoteStore URL passes
// IsTrustedStoreUrl against ATrustReference.
TIntake ReadOAuthResult(const QString &ALine, const QString &ATrustReference);

// Whom the service says a token belongs to (UserStore.getUser), or why it could not say.
struct TTokenOwner {
    bool Answered = false;
    QString Failure;   // the failure as the user reads it, when the service did not answer
    qint64 UserId = 0;
    QString Shard;
    QString Username;
};

// Asks the service whom a result's token belongs to. Runs on a worker thread; a stop
// request ends a call in progress.
using TTokenOwnerCheck =
    std::function<TTokenOwner(const QString &AToken, const QString &ANoteStoreUrl, std::stop_token AStop)>;

// Why an accepted result may not be stored after the service's answer: no answer, or
// another user id or shard than the result names. Empty when it may be stored.
QString TokenOwnerRefusal(const TIntake &AIntake, const TTokenOwner &AOwner);

// The check against the real service: getUser on the UserStore beside the result's
// NoteStore URL, the one the account itself will sign in to once stored.
TTokenOwnerCheck ServiceTokenOwner();

// Whether a sign-in that the user started in this run is waiting for its result. Any web
// page can start the program's URL protocol, so a result is taken only then: it starts
// with "&Add" or "&Copy OAuth URL", lasts a bounded time and ends with the result taken.
class TPendingSignIn {
public:
    static constexpr qint64 LifetimeMSec = 15 * 60 * 1000;

    explicit TPendingSignIn(std::shared_ptr<platform::IClock> AClock = platform::DefaultClock())
        : FClock(std::move(AClock))
    {
    }
    void Start() { FStartedAt = FClock->SteadyMSec(); }
    bool IsPending() const { return FStartedAt >= 0 && FClock->SteadyMSec() - FStartedAt <= LifetimeMSec; }
    void End() { FStartedAt = -1; }

private:
    std::shared_ptr<platform::IClock> FClock;
    qint64 FStartedAt = -1;
};

// The row of exactly this shard (letter case counts) and user id, searched from the
// last row to the first; -1 when there is none.
int IndexOfAccount(const QList<TEvernoteAccount> &AAccounts, const QString &AShard, qint64 AUserId);

// Puts a fresh record in place of the row of its shard and user id, keeping that row's
// browser path and option, or appends it. Returns the row's index.
int MergeAccount(QList<TEvernoteAccount> &AAccounts, const TEvernoteAccount &ARecord);

// Where a row dragged from AFrom and dropped on row AOnto lands: after a row below it,
// before a row above it, at the end when dropped below the last row (AOnto -1).
// -1 when nothing moves.
int DropTarget(int AFrom, int AOnto, int ACount);

// Created and expiry columns: the time today, "m/dd hh:nn" this year, else the full date.
QString AccountDateText(const QDateTime &AMoment, const QDateTime &ANow);

// One row as the user-name check sees it, copied on the main thread.
struct TNameCheck {
    quint64 RowId = 0;
    QString RawToken;       // decrypted, or the stored text when it does not decrypt
    QString StoreUrl;
    bool Disabled = false;
    QDateTime Expiry;
    QString KnownUsername;  // of an account that the main window has signed in
};

// Signs a token in and gives its user name; empty on failure.
using TSignInName = std::function<QString(const TNameCheck &)>;

// The first column's text: "(Disable)", "(Expired)", the known user name, else the
// user name of a fresh sign-in, or "(Auth failed)". A disabled or expired row, or one
// whose name is known, makes no sign-in.
QString FirstColumnText(const TNameCheck &ARow, const QDateTime &ANow, const TSignInName &ASignIn);

// ASignIn for the real service: a temporary account on the row's token and NoteStore
// URL with its caches under ADataDir, signed in without a message and freed.
TSignInName ServiceSignIn(const QString &ADataDir);

} // namespace accountintake
