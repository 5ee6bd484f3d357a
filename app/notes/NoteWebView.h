#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// Every browser view of the program is made here, so that none exists without the
// note page's settings, the request filter and a navigation rule of its own.

// Decides one navigation of a page: true lets the browser load the URL. ALinkClicked is
// true for a link clicked in the page's main frame and for one that asks for a new
// window; the rule does whatever else the link calls for.
using TPageNavigationRule = std::function<bool(const QUrl &AUrl, bool ALinkClicked)>;

// Where a profile keeps what pages store: in the program's browser folder, or nowhere
// (a draft's preview).
enum class TPageStorage { Kept, None };

// The profile of that kind, made once with the request filter; its pages read local
// files only below the folders named to it so far (ADataFolder added).
QWebEngineProfile *NoteBrowserProfile(TPageStorage AStorage, const QString &ADataFolder);

// A page that puts every navigation through its rule. Links that would open a new
// window are handed to the rule as clicks and never open one.
class TNoteWebPage : public QWebEnginePage {
public:
    TNoteWebPage(QWebEngineProfile *AProfile, TPageNavigationRule ARule, QObject *AParent);

protected:
    bool acceptNavigationRequest(const QUrl &AUrl, NavigationType AType, bool AIsMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType AType) override;

private:
    TPageNavigationRule FRule;
};

// A browser view in AParent whose page has the note page's settings, the profile's
// request filter (reading below ADataFolder) and the rule.
QWebEngineView *MakeNoteWebView(QWidget *AParent, TPageStorage AStorage, const QString &ADataFolder,
                                TPageNavigationRule ARule);

// A rule that loads the one page APagePath and nothing else, and hands no link on.
TPageNavigationRule OnlyThisPage(const QString &APagePath);
