#include "NoteWebView.h"

#include "app/SorvanelPaths.h"
#include "notes/NotePageSettings.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// Catches the first navigation of a page that a link asked to open in a new window and
// hands it to the rule of the page it came from; it never shows anything itself.
class TLinkCatcher final : public QWebEnginePage {
public:
    TLinkCatcher(QWebEngineProfile *AProfile, TPageNavigationRule ARule, QWebEnginePage *AOrigin)
        : QWebEnginePage(AProfile, AOrigin), FRule(std::move(ARule)), FOrigin(AOrigin)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &AUrl, NavigationType, bool AIsMainFrame) override
    {
        if (AIsMainFrame && !FDone && FOrigin) {
            FDone = true;
            // Not from inside the engine's call: the rule may open dialogs.
            QMetaObject::invokeMethod(
                FOrigin, [rule = FRule, url = AUrl] { rule(url, true); }, Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    TPageNavigationRule FRule;
    QPointer<QWebEnginePage> FOrigin;
    bool FDone = false;
};

} // namespace

QWebEngineProfile *NoteBrowserProfile(TPageStorage AStorage, const QString &ADataFolder)
{
    static QPointer<QWebEngineProfile> kept;
    static QPointer<QWebEngineProfile> none;
    QPointer<QWebEngineProfile> &profile = AStorage == TPageStorage::Kept ? kept : none;
    if (!profile) {
        if (AStorage == TPageStorage::Kept) {
            profile = new QWebEngineProfile(QStringLiteral("Sorvanel"), qApp);
            // Kept in the data cache folder: it holds nothing that cannot be made again.
            const QString storage = sorvanelpaths::BrowserProfileDirectory(ADataFolder);
            profile->setPersistentStoragePath(storage);
            profile->setCachePath(storage);
            profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        } else {
            profile = new QWebEngineProfile(qApp);
        }
        profile->setUrlRequestInterceptor(new TNotePageRequestFilter(profile));
    }
    if (auto *filter = profile->findChild<TNotePageRequestFilter *>())
        filter->AllowFolder(ADataFolder);
    return profile;
}

TNoteWebPage::TNoteWebPage(QWebEngineProfile *AProfile, TPageNavigationRule ARule, QObject *AParent)
    : QWebEnginePage(AProfile, AParent), FRule(std::move(ARule))
{
    ApplyNotePageSettings(settings());
}

bool TNoteWebPage::acceptNavigationRequest(const QUrl &AUrl, NavigationType AType, bool AIsMainFrame)
{
    return FRule(AUrl, AType == NavigationTypeLinkClicked && AIsMainFrame);
}

QWebEnginePage *TNoteWebPage::createWindow(WebWindowType)
{
    // Scripts cannot open windows (the settings forbid it), so this is a link the user
    // clicked.
    return new TLinkCatcher(profile(), FRule, this);
}

QWebEngineView *MakeNoteWebView(QWidget *AParent, TPageStorage AStorage, const QString &ADataFolder,
                                TPageNavigationRule ARule)
{
    auto *view = new QWebEngineView(AParent);
    view->setObjectName(QStringLiteral("EdgeBrowser"));
    view->setPage(new TNoteWebPage(NoteBrowserProfile(AStorage, ADataFolder), std::move(ARule), view));
    return view;
}

TPageNavigationRule OnlyThisPage(const QString &APagePath)
{
    const QString page = QDir::cleanPath(APagePath);
    return [page](const QUrl &AUrl, bool) { return AUrl.isLocalFile() && QDir::cleanPath(AUrl.toLocalFile()) == page; };
}
