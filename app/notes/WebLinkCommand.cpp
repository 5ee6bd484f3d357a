/*
 * Builds the browser command for a web link from an account's program path, as ExpandEnvText
 * returns it, and its option text.
 */
#include "WebLinkCommand.h"

#include "foundation/CommonLib.h"

#include <QProcess>

std::optional<TWebLinkCommand> WebLinkCommandFor(const QString &ABrowserPath, const QString &ABrowserOption,
                                                 const QString &AWebLink)
{
    const QString program = ExpandEnvText(ABrowserPath);
    if (program.isEmpty())
        return std::nullopt;

    static const QString marker = QStringLiteral("%WEBLINK%");
    QString option = ABrowserOption.trimmed();
    // Empty options give just "%WEBLINK%"; "-new-tab" gives "-new-tab %WEBLINK%".
    if (option.isEmpty() || !option.contains(marker))
        option = (option + QLatin1Char(' ') + marker).trimmed();

    TWebLinkCommand command;
    command.Program = program;
    // Each argument is a copy, so replace changes only that argument.
    for (QString argument : QProcess::splitCommand(option))
        command.Arguments << argument.replace(marker, AWebLink);
    return command;
}
