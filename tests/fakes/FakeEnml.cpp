#include "FakeEnml.h"

#include <Limits_constants.h>

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QXmlStreamReader>

namespace {

// HTML elements and attributes that ENML refuses.
const QSet<QString> &ForbiddenElements()
{
    static const QSet<QString> names{
        "applet", "base",   "basefont", "bgsound",  "blink",  "body",      "button", "dir",    "embed",
        "fieldset", "form", "frame",    "frameset", "head",   "html",      "iframe", "ilayer", "input",
        "isindex", "label", "layer",    "legend",   "link",   "marquee",   "menu",   "meta",   "noframes",
        "noscript", "object", "optgroup", "option", "param",  "plaintext", "script", "select", "style",
        "textarea", "xml"};
    return names;
}

bool IsForbiddenAttribute(const QString &AName)
{
    const QString n = AName.toLower();
    return n == "id" || n == "class" || n == "accesskey" || n == "tabindex" || n == "dynsrc" ||
           n.startsWith("data-") || n.startsWith("on");
}

// The ENML document type defines the HTML entities; the reader here knows only XML's own.
QString ReplaceCommonEntities(const QString &AText)
{
    QString t = AText;
    t.replace("&nbsp;", "&#160;");
    t.replace("&copy;", "&#169;");
    t.replace("&mdash;", "&#8212;");
    t.replace("&ndash;", "&#8211;");
    return t;
}

} // namespace

std::string CheckEnml(const std::string &AContent)
{
    QXmlStreamReader xml(ReplaceCommonEntities(QString::fromUtf8(AContent)));
    bool rootSeen = false;
    static const QRegularExpression hexHash("^[0-9a-f]{32}$");
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString().toLower();
        if (!rootSeen) {
            rootSeen = true;
            if (name != "en-note")
                return "Document root element \"" + name.toStdString() + "\" must be \"en-note\"";
        }
        if (ForbiddenElements().contains(name))
            return "Element type \"" + name.toStdString() + "\" is not allowed";
        for (const auto &attr : xml.attributes()) {
            if (IsForbiddenAttribute(attr.name().toString()))
                return "Attribute \"" + attr.name().toString().toStdString() + "\" is not allowed on \"" +
                       name.toStdString() + "\"";
        }
        if (name == "en-media") {
            if (xml.attributes().value("type").isEmpty())
                return "Element \"en-media\" requires attribute \"type\"";
            if (!hexHash.match(xml.attributes().value("hash").toString()).hasMatch())
                return "Element \"en-media\" requires attribute \"hash\" (32 hexadecimal digits)";
        }
    }
    if (xml.hasError())
        return "Content is not well-formed: " + xml.errorString().toStdString();
    if (!rootSeen)
        return "Content has no \"en-note\" element";
    return {};
}

std::string EnmlPlainText(const std::string &AContent)
{
    QXmlStreamReader xml(ReplaceCommonEntities(QString::fromUtf8(AContent)));
    QString text;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::Characters && !xml.isWhitespace()) {
            if (!text.isEmpty())
                text += QLatin1Char(' ');
            text += xml.text().trimmed();
        }
    }
    if (xml.hasError()) {
        static const QRegularExpression tags("<[^>]*>");
        text = QString::fromUtf8(AContent).replace(tags, " ").simplified();
    }
    return text.toStdString();
}

bool IsValidNoteTitle(const std::string &ATitle)
{
    static const QRegularExpression pattern(
        QString::fromStdString(evernote::limits::g_Limits_constants.EDAM_NOTE_TITLE_REGEX));
    return pattern.match(QString::fromStdString(ATitle)).hasMatch();
}
