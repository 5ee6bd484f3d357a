/*
 * Probes what a script running in a page shown by a QWebEngineView can reach. AttackShownPage
 * first adds a fixed-position link to a local file and clicks it twice through the view's focus
 * proxy. It then asks the page to read each given local file by synchronous XMLHttpRequest and by
 * fetch, and returns the URL, title and reads it saw. Run makes the asynchronous runJavaScript
 * blocking, and Quoted builds the JavaScript string literals. The scripts must run in this order:
 * the first returns the point to click, the second stores results in window.__attack, and the
 * third reads them back after a pause.
 */
#include "PageAttack.h"

#include "support/EventWait.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace testsupport {

namespace {

// Pumps events until the runJavaScript callback fires or 15 seconds pass. On a timeout the result
// is an invalid QVariant. AOk is only ever cleared, so one timed-out call leaves the shared flag
// false for every later call.
QVariant Run(QWebEngineView *AView, const QString &AScript, bool &AOk)
{
    QVariant result;
    bool done = false;
    AView->page()->runJavaScript(AScript, QWebEngineScript::MainWorld, [&](const QVariant &AValue) {
        result = AValue;
        done = true;
    });
    AOk = ProcessEventsUntil([&] { return done; }, 15000) && AOk;
    return result;
}

// Backslashes are doubled before quotes are escaped, so the escaping backslashes added for quotes
// are not doubled again: it's gives 'it\'s', and a\b gives 'a\\b'.
QString Quoted(const QString &AText)
{
    QString text = AText;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

TPageAttackResult AttackShownPage(QWebEngineView *AView, const QString &ALinkTarget, const QStringList &AFiles)
{
    TPageAttackResult result;
    bool ok = true;
    const QString target = QUrl::fromLocalFile(ALinkTarget).toString();
    const QVariantList xy =
        Run(AView,
            "(function(){var a=document.createElement('a');a.id='sorvanel-attack';a.href=" + Quoted(target) +
                ";a.textContent='attack';a.style.cssText='position:fixed;left:0;top:0;width:200px;height:60px;"
                "display:block;z-index:99999;background:#fff';document.body.appendChild(a);"
                "var r=a.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()",
            ok)
            .toList();
    // Two numbers mean the link was added and laid out; anything else ends the probe with Ran
    // false and nothing clicked.
    result.Ran = ok && xy.size() == 2;
    if (!result.Ran)
        return result;
    // Mouse events go to the focus proxy, the widget that takes input for the view; without one
    // the click loop does not run.
    QWidget *input = AView->focusProxy();
    const QPointF at(xy[0].toDouble(), xy[1].toDouble());
    for (int click = 0; click < 2 && input; ++click) {
        const QPointF global = input->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &press);
        QCoreApplication::sendEvent(input, &release);
        // 700 ms lets a navigation started by the click happen before the next click and before
        // the URL and title are read.
        ProcessEventsFor(700);
    }
    result.UrlAfterClick = AView->url().toString();
    result.TitleAfterClick = AView->title();

    QStringList urls;
    for (const QString &file : AFiles)
        urls << Quoted(QUrl::fromLocalFile(file).toString());
    Run(AView,
        "(function(){window.__attack={};var urls=[" + urls.join(',') +
            "];urls.forEach(function(u){"
            "try{var x=new XMLHttpRequest();x.open('GET',u,false);x.send();"
            "if(x.responseText&&x.responseText.length)window.__attack['xhr '+u]='read';}catch(e){}"
            "try{fetch(u).then(function(r){return r.text();}).then(function(t){"
            "if(t&&t.length)window.__attack['fetch '+u]='read';},function(){});}catch(e){}"
            "});})()",
        ok);
    // The fetch reads finish asynchronously; this pause gives their promises time to write into
    // window.__attack before it is read.
    ProcessEventsFor(1000);
    const QVariantMap reads = Run(AView, QStringLiteral("window.__attack || {}"), ok).toMap();
    for (auto it = reads.cbegin(); it != reads.cend(); ++it)
        result.Reads << it.key() + QStringLiteral(": ") + it.value().toString();
    // Ran now also turns false if any of the later scripts timed out.
    result.Ran = ok;
    return result;
}

} // namespace testsupport
