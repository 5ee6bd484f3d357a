#pragma once

#include <QString>
#include <QStringList>

// What the opener of the new-note editor asked for (a later start's "/n" with "/u", "/nb"
// and "/t") that is not there, and what the editor chose in its place. A scripted note
// must not go elsewhere unsaid.
struct TNoteDefaultsNotFound {
    // The user id asked for when no signed-in account has it, else 0; and the account chosen.
    qint64 UserId = 0;
    QString Account;
    // The notebook name asked for when the chosen account has no such notebook, else empty;
    // and the notebook chosen, empty when none is.
    QString Notebook;
    QString ChosenNotebook;
    // The tag names asked for that the chosen account lacks: they are left out.
    QStringList Tags;
};

// The editor's status line for them: empty when everything asked for was found. Names
// from outside stand on one line, cut when long.
QString DefaultsNotFoundText(const TNoteDefaultsNotFound &AMissing);

// The non-empty names of AWanted that AHave does not hold (ignoring case), once each, in order.
QStringList MissingNames(const QStringList &AWanted, const QStringList &AHave);
