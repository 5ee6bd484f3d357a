/*
 * Decides whether a store URL may receive the account's token by comparing it with the account's
 * own store URL. Both URLs are parsed strictly, then credentials, port, scheme and host are
 * checked in that order. A host that is not an exact match is tested through RegistrableDomain,
 * which asks libpsl's suffix list; SuffixList loads that list once and shares it afterwards.
 */
#include "StoreUrlTrust.h"

#include "platform/ThriftCurlTransport.h"

#include <QHostAddress>
#include <QUrl>

#include <libpsl.h>

#include <memory>

namespace {

struct TPslFree {
    void operator()(psl_ctx_t *ACtx) const { psl_free(ACtx); }
};

// The system's list when it is installed, else the one built into libpsl; loaded once and
// read-only afterwards, so threads may share it.
const psl_ctx_t *SuffixList()
{
    // A function-local static is set up once, even with several threads calling. When psl_latest
    // yields null, the list built into libpsl is used instead.
    static const std::unique_ptr<psl_ctx_t, TPslFree> list(psl_latest(nullptr));
    return list ? list.get() : psl_builtin();
}

int EffectivePort(const QUrl &AUrl)
{
    return AUrl.port(AUrl.scheme() == QLatin1String("https") ? 443 : 80);
}

bool IsLoopback(const QString &AHost)
{
    return platform::TThriftCurlTransport::IsLoopbackHost(AHost.toStdString());
}

} // namespace

QString RegistrableDomain(const QString &AHost)
{
    const QString host = AHost.toLower();
    // An address that QHostAddress parses is an IP, which has no registrable domain.
    if (host.isEmpty() || !QHostAddress(host).isNull())
        return {};
    const psl_ctx_t *list = SuffixList();
    if (!list)
        return {};
    const QByteArray utf8 = host.toUtf8();
    const char *domain = psl_registrable_domain(list, utf8.constData());
    return domain ? QString::fromUtf8(domain) : QString();
}

bool IsTrustedStoreUrl(const QString &AAccountStoreUrl, const QString &AStoreUrl)
{
    const QUrl account(AAccountStoreUrl, QUrl::StrictMode);
    const QUrl url(AStoreUrl, QUrl::StrictMode);
    if (!account.isValid() || !url.isValid() || account.host().isEmpty() || url.host().isEmpty())
        return false;
    // Credentials in the URL would go to whoever the host is; the service never sends any.
    if (!url.userInfo().isEmpty())
        return false;

    const QString accountHost = account.host().toLower();
    const QString host = url.host().toLower();
    if (EffectivePort(url) != EffectivePort(account))
        return false;

    if (url.scheme() == QLatin1String("http"))
        return account.scheme() == QLatin1String("http") && IsLoopback(accountHost) && host == accountHost;
    if (url.scheme() != QLatin1String("https") || account.scheme() != QLatin1String("https"))
        return false;
    if (host == accountHost)
        return true;
    const QString domain = RegistrableDomain(accountHost);
    return !domain.isEmpty() && (host == domain || host.endsWith(u'.' + domain));
}
