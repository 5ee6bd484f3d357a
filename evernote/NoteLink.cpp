/*
 * Keeps the service and share host names behind one mutex and reads note links with regular
 * expressions built from them. The application-link pattern is fixed and compiled once. The web
 * and share patterns are rebuilt on every call, so a host set through SetEvernoteServiceHosts
 * counts from the next parse. Matches are not anchored, so a link is found anywhere in the text.
 */
#include "NoteLink.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

namespace {

QMutex gHostLock;
QString gServiceHost = QStringLiteral("www.evernote.com");
QString gShareHost = QStringLiteral("share.evernote.com");

QString HostPattern(const QString &AHost)
{
    return QRegularExpression::escape(AHost);
}

} // namespace

QString EvernoteServiceHost()
{
    QMutexLocker lock(&gHostLock);
    return gServiceHost;
}

QString EvernoteShareHost()
{
    QMutexLocker lock(&gHostLock);
    return gShareHost;
}

void SetEvernoteServiceHosts(const QString &AServiceHost, const QString &AShareHost)
{
    // Both hosts change under one lock, so a reader never gets one old host and one new.
    QMutexLocker lock(&gHostLock);
    gServiceHost = AServiceHost;
    gShareHost = AShareHost;
}

bool ParseNoteLink(const QString &ALink, qint32 &AUserId, QString &AShard, QString &ANoteGuid,
                   QString &ANotebookGuid, bool &AIsAppLink)
{
    static const QRegularExpression appLink(
        QStringLiteral(R"(evernote:\/\/\/view\/([0-9]+)/(s[0-9]+)\/([0-9a-f\-]+)\/([0-9a-f\-]+))"));
    const QRegularExpressionMatch app = appLink.match(ALink);
    if (app.hasMatch()) {
        bool ok = false;
        // toInt fails on digits beyond qint32, such as "3000000000". Parsing then falls through to
        // the web-link pattern instead of storing a wrapped id.
        const qint32 userId = app.captured(1).toInt(&ok);
        if (ok) {
            AUserId = userId;
            AShard = app.captured(2);
            ANoteGuid = app.captured(3);
            ANotebookGuid = app.captured(4);
            AIsAppLink = true;
            return true;
        }
    }

    // This is not static, because the service host can change between calls.
    const QRegularExpression webLink(
        QStringLiteral(R"(https:\/\/)") + HostPattern(EvernoteServiceHost())
        + QStringLiteral(R"(\/shard\/(s[0-9]+)\/[0-9a-z]+\/([0-9]+)\/([0-9a-f\-]+))"));
    const QRegularExpressionMatch web = webLink.match(ALink);
    if (!web.hasMatch())
        return false;
    bool ok = false;
    const qint32 userId = web.captured(2).toInt(&ok);
    if (!ok)
        return false;
    AUserId = userId;
    AShard = web.captured(1);
    ANoteGuid = web.captured(3);
    ANotebookGuid.clear();
    AIsAppLink = false;
    return true;
}

bool ParseShareLink(const QString &ALink, QString &ANoteGuid)
{
    const QRegularExpression shareLink(QStringLiteral(R"(https:\/\/)") + HostPattern(EvernoteShareHost())
                                       + QStringLiteral(R"(\/note\/([0-9a-f\-]+))"));
    const QRegularExpressionMatch m = shareLink.match(ALink);
    if (!m.hasMatch())
        return false;
    ANoteGuid = m.captured(1);
    return true;
}
