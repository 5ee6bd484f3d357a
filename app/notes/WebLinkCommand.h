#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command that opens a note's web link in the browser program an account names.
struct TWebLinkCommand {
    QString Program;
    QStringList Arguments;

    bool operator==(const TWebLinkCommand &) const = default;
};

// None without a browser program. The option text is split into arguments the way a
// shell splits words (quotes group), and only then is "%WEBLINK%" replaced in each, so
// the link is always whole arguments' text and never adds or splits one. Without a
// "%WEBLINK%" the link becomes the last argument.
std::optional<TWebLinkCommand> WebLinkCommandFor(const QString &ABrowserPath, const QString &ABrowserOption,
                                                 const QString &AWebLink);
