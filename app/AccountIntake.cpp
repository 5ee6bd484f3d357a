/*
 * Turns a sign-in hand-over line into an accepted, refused or ignored intake, and supplies the
 * list operations and column texts of the account dialog. DecodeOAuthResult percent-decodes the
 * values of the line's query part. ReadOAuthResult hands that decoded line to TTavroTokenAnalysis
 * and checks the token's length and alphabet, the user id, the token's own shard and user, and the
 * NoteStore URL. ServiceTokenOwner builds the worker-thread question to the service, and
 * TokenOwnerRefusal compares its answer with the intake. IndexOfAccount, MergeAccount and
 * DropTarget work on the record list by shard and user id or by row index, while AccountDateText,
 * FirstColumnText and ServiceSignIn give the list's texts.
 */
#include "AccountIntake.h"

#include "evernote/EdamErrors.h"
#include "evernote/EdamText.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteClient.h"
#include "evernote/NoteLink.h"
#include "evernote/StoreUrlTrust.h"
#include "evernote/TokenAnalysis.h"
#include "foundation/CommonLib.h"

#include <Errors_types.h>
#include <UserStore.h>

#include <QHostAddress>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <limits>

namespace accountintake {

namespace {

QString DecodeValue(const QString &AValue)
{
    // Without a '%' nothing can be percent-encoded, so the value comes back untouched; for example
    // "abc" is returned as it is.
    if (!AValue.contains(QLatin1Char('%')))
        return AValue;
    const QByteArray bytes = QByteArray::fromPercentEncoding(AValue.toUtf8());
    // A stateless decoder sets its error flag on any invalid UTF-8 sequence in the decoded bytes,
    // which sends the value back undecoded below.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);
    // A value that decodes into a separator would change how the rejoined line splits, so it stays
    // encoded; for example "a%26b" decodes to "a&b" and is therefore kept as "a%26b".
    if (utf8.hasError() || decoded.contains(QLatin1Char('&')) || decoded.contains(QLatin1Char('?')))
        return AValue;
    return decoded;
}

bool IsLoopbackHttp(const QUrl &AUrl)
{
    // Only plain http counts; an https page on a loopback address falls through to the service
    // host.
    if (AUrl.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = AUrl.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool IsPrintableAscii(const QString &AText)
{
    // Accepts space (0x20) through tilde (0x7E), so tab, newline, DEL and every non-ASCII
    // character fail; an empty text passes, since all_of over nothing is true.
    return std::all_of(AText.cbegin(), AText.cend(), [](QChar AChar) { return AChar >= u' ' && AChar <= u'~'; });
}

TIntake Refuse(const QString &AReason)
{
    TIntake result;
    result.Status = TIntakeStatus::Refused;
    result.Reason = AReason;
    return result;
}

} // namespace

QString DecodeOAuthResult(const QString &ALine)
{
    // The query part runs from after the first '?' to a second '?' or the end. For
    // "x?a=1&b=%41?tail", begin is 2 and end is 11, the items are "a=1" and "b=%41", and the
    // result is "x?a=1&b=A?tail". A line without '?' is treated as all query.
    const qsizetype first = ALine.indexOf(QLatin1Char('?'));
    const qsizetype begin = first < 0 ? 0 : first + 1;
    qsizetype end = first < 0 ? ALine.size() : ALine.indexOf(QLatin1Char('?'), begin);
    if (end < 0)
        end = ALine.size();
    QStringList items = ALine.mid(begin, end - begin).split(QLatin1Char('&'));
    for (QString &item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // Items without '=' and items that begin with a double quote are rejoined unchanged.
        if (eq < 0 || item.startsWith(QLatin1Char('"')))
            continue;
        // Only the text after the first '=' is decoded; the key and the '=' stay as they came.
        item = item.left(eq + 1) + DecodeValue(item.mid(eq + 1));
    }
    // The prefix up to and including the first '?' and the tail from the second '?' are kept
    // verbatim around the rejoined items.
    return ALine.left(begin) + items.join(QLatin1Char('&')) + ALine.mid(end);
}

QString OAuthTrustReference(const QString &AOAuthPageUrl)
{
    const QUrl page(AOAuthPageUrl);
    if (IsLoopbackHttp(page)) {
        QUrl reference;
        reference.setScheme(QStringLiteral("http"));
        reference.setHost(page.host());
        reference.setPort(page.port());
        reference.setPath(QStringLiteral("/"));
        return reference.toString();
    }
    return QStringLiteral("https://") + EvernoteServiceHost() + QStringLiteral("/");
}

TIntake ReadOAuthResult(const QString &ALine, const QString &ATrustReference)
{
    // The analysis sees the decoded line, so its token, ids and URL are compared in decoded form.
    const TTavroTokenAnalysis analysis(DecodeOAuthResult(ALine));
    const QString token = analysis.Token();
    // No token gives a default TIntake, whose status is Ignored.
    if (token.isEmpty())
        return {};

    const QString shard = analysis.Shard();
    // The user text is built before any check so every refusal can name it; shard "s1" and user id
    // "123" give "s1/123".
    const QString user = shard + QLatin1Char('/') + analysis.UserId();
    const auto refuse = [&user](const QString &AReason) {
        TIntake refused = Refuse(AReason);
        refused.User = user;
        return refused;
    };
    // The token goes into requests and into the account file: nothing but the service's
    // own alphabet passes.
    if (token.size() > MaxTokenLength)
        return refuse(QStringLiteral("The token of the sign-in result is longer than 4 KB."));
    if (!IsPrintableAscii(token))
        return refuse(QStringLiteral("The token of the sign-in result holds control characters or characters "
                                     "outside printable ASCII."));
    // The user id is decimal and must fit a qint32 because the record stores it through a cast to
    // qint32; "2147483648" or "0" is refused.
    bool ok = false;
    const qint64 userId = analysis.UserId().toLongLong(&ok, 10);
    if (!ok || userId <= 0 || userId > std::numeric_limits<qint32>::max())
        return refuse(QStringLiteral("The user id of the sign-in result is not a positive number."));
    bool tokenOk = false;
    // The token's "U" item is hexadecimal, so a user id of 123 must appear as "7b"; an empty or
    // non-hex item leaves tokenOk false and refuses the result.
    const qint64 tokenUserId = analysis.GetTokenItem(QStringLiteral("U")).toLongLong(&tokenOk, 16);
    if (analysis.GetTokenItem(QStringLiteral("S")) != shard || !tokenOk || tokenUserId != userId)
        return refuse(QStringLiteral("The token of the sign-in result belongs to another user or shard."));
    if (!IsTrustedStoreUrl(ATrustReference, analysis.NoteStoreUrl()))
        return refuse(QStringLiteral("The NoteStore address of the sign-in result is not on the service's host."));

    TIntake result;
    result.Status = TIntakeStatus::Accepted;
    result.User = user;
    result.Token = token;
    result.Record.storeUrl = analysis.NoteStoreUrl();
    result.Record.shard = shard;
    result.Record.userid = static_cast<qint32>(userId);
    result.Record.created = analysis.CreateTime(false);
    result.Record.expiry = analysis.ExpirationTime(false);
    // A freshly accepted account starts enabled, and MergeAccount carries this flag over a row
    // that was disabled.
    result.Record.disable = false;
    return result;
}

QString TokenOwnerRefusal(const TIntake &AIntake, const TTokenOwner &AOwner)
{
    // When the service gave no answer, the failure text follows; an empty failure reads "no
    // answer.".
    if (!AOwner.Answered)
        return QStringLiteral("The service did not confirm the token of the sign-in result: ")
            + (AOwner.Failure.isEmpty() ? QStringLiteral("no answer.") : AOwner.Failure);
    // Both the user id and the shard the service reports must equal those ReadOAuthResult put into
    // the record.
    if (AOwner.UserId != AIntake.Record.userid || AOwner.Shard != AIntake.Record.shard)
        return QStringLiteral("The service says the token of the sign-in result belongs to %1, not to %2.")
            .arg(AOwner.Shard + u'/' + QString::number(AOwner.UserId), AIntake.User);
    return {};
}

TTokenOwnerCheck ServiceTokenOwner()
{
    // The lambda captures nothing, so each call builds its own UserStore client from its
    // arguments.
    return [](const QString &AToken, const QString &ANoteStoreUrl, std::stop_token AStop) {
        TTokenOwner owner;
        platform::TThriftHttpOptions options;
        // The flag is shared with the stop callback: a stop request sets it, and the callback is
        // unregistered when the lambda returns. A stop already requested sets it at once.
        options.StopFlag = std::make_shared<std::atomic_bool>(false);
        const std::stop_callback stop(AStop, [flag = options.StopFlag] { flag->store(true); });
        try {
            // The UserStore address is derived from the result's NoteStore URL rather than taken
            // from elsewhere.
            TUserStoreClient userStore(UserStoreUrlFromNoteStoreUrl(ANoteStoreUrl), options);
            evernote::edam::User user;
            userStore.Client().getUser(user, QStringToEdam(AToken));
            owner.Answered = true;
            owner.UserId = user.id;
            owner.Shard = EdamToQString(user.shardId);
            owner.Username = EdamToQString(user.username);
        } catch (...) {
            const TEdamError error = EdamErrorFrom(std::current_exception());
            // Only user errors for invalid or expired authentication get the fixed wording; every
            // other error is shown through EdamErrorUserText.
            const bool refused = error.Kind() == TEdamErrorKind::User
                && (error.ErrorCode() == evernote::edam::EDAMErrorCode::INVALID_AUTH
                    || error.ErrorCode() == evernote::edam::EDAMErrorCode::AUTH_EXPIRED);
            owner.Failure = refused ? QStringLiteral("the service does not know it, or it has expired.")
                                    : EdamErrorUserText(error);
        }
        return owner;
    };
}

int IndexOfAccount(const QList<TEvernoteAccount> &AAccounts, const QString &AShard, qint64 AUserId)
{
    // Searching from the end means that, among duplicate rows, the last one is found.
    for (qsizetype i = AAccounts.size() - 1; i >= 0; --i) {
        const TEvernoteAccount &entry = AAccounts.at(i);
        if (entry.shard == AShard && entry.userid == AUserId)
            return int(i);
    }
    return -1;
}

int MergeAccount(QList<TEvernoteAccount> &AAccounts, const TEvernoteAccount &ARecord)
{
    const int index = IndexOfAccount(AAccounts, ARecord.shard, ARecord.userid);
    if (index < 0) {
        AAccounts.append(ARecord);
        return int(AAccounts.size() - 1);
    }
    // Every field comes from the fresh record, token, dates and disable flag included; only the
    // browser path and option survive from the old row.
    TEvernoteAccount merged = ARecord;
    merged.browserPath = AAccounts.at(index).browserPath;
    merged.browserOption = AAccounts.at(index).browserOption;
    AAccounts[index] = merged;
    return index;
}

// With five rows, moving from 1 onto 3 gives 3, and onto -1 gives 4; moving from 4 onto -1 gives
// 4, which equals AFrom, so -1. An AFrom outside 0..4 also gives -1.
int DropTarget(int AFrom, int AOnto, int ACount)
{
    if (AFrom < 0 || AFrom >= ACount)
        return -1;
    const int target = (AOnto < 0 || AOnto >= ACount) ? ACount - 1 : AOnto;
    return target == AFrom ? -1 : target;
}

QString AccountDateText(const QDateTime &AMoment, const QDateTime &ANow)
{
    return FormatDateTimeRelative(AMoment, ANow, false, QStringLiteral("h:nn"), QStringLiteral("m/dd hh:nn"),
                                  QStringLiteral("yyyy/mm/dd hh:nn"));
}

QString FirstColumnText(const TNameCheck &ARow, const QDateTime &ANow, const TSignInName &ASignIn)
{
    // The order decides the text: a disabled row shows "(Disable)" even when expired, and an
    // invalid expiry counts as expired.
    if (ARow.Disabled)
        return QStringLiteral("(Disable)");
    if (!ARow.Expiry.isValid() || ANow > ARow.Expiry)
        return QStringLiteral("(Expired)");
    if (!ARow.KnownUsername.isEmpty())
        return ARow.KnownUsername;
    // Without an ASignIn function, or when it returns empty, the row shows "(Auth failed)".
    const QString name = ASignIn ? ASignIn(ARow) : QString();
    return name.isEmpty() ? QStringLiteral("(Auth failed)") : name;
}

TSignInName ServiceSignIn(const QString &ADataDir)
{
    return [ADataDir](const TNameCheck &ARow) -> QString {
        // The account lives only for this call and is freed on return; the data folder is captured
        // by value when ServiceSignIn runs.
        TTavroEvernote account(ARow.RawToken, ARow.StoreUrl, ADataDir);
        if (!account.Authentication(false))
            return {};
        return account.Username();
    };
}

} // namespace accountintake
