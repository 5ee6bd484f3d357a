#pragma once

#include <QString>
#include <QStringList>

class QWebEngineView;

namespace testsupport {

// What a script in a shown page reached when it tried the attacks of a hostile note.
struct TPageAttackResult {
    bool Ran = false;        // the probes could run in the page at all
    QString UrlAfterClick;   // the page's address after a real click on a link to ALinkTarget
    QString TitleAfterClick; // its title then (the target's script would set it)
    QStringList Reads;       // "<url>: read" for every file the page's script could read
};

// Puts a link to ALinkTarget into the shown page and clicks it with the mouse, twice, then
// tries to read each of AFiles (local paths, folders included) by XMLHttpRequest and fetch.
TPageAttackResult AttackShownPage(QWebEngineView *AView, const QString &ALinkTarget, const QStringList &AFiles);

} // namespace testsupport
