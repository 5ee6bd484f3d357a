#include "FakeEnml.h"

#include <Limits_constants.h>

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QXmlStreamReader>

namespace {

// What the ENML 2 document type declares: the permitted XHTML elements with the attributes
// XHTML 1.0 Transitional gives them (beyond the common ones), minus the prohibited ones, and
// the service's own elements.
const QHash<QString, QSet<QString>> &DeclaredElements()
{
    static const QSet<QString> cell{"align", "char", "charoff", "valign"};
    static const QSet<QString> tableCell = QSet<QString>{"abbr", "axis", "headers", "scope", "rowspan", "colspan",
                                                         "nowrap", "bgcolor", "width", "height"} | cell;
    static const QHash<QString, QSet<QString>> elements{
        {"a", {"charset", "type", "name", "href", "hreflang", "rel", "rev", "shape", "coords", "target"}},
        {"abbr", {}}, {"acronym", {}}, {"address", {}},
        {"area", {"shape", "coords", "href", "nohref", "alt", "target"}},
        {"b", {}}, {"bdo", {}}, {"big", {}}, {"blockquote", {"cite"}}, {"br", {"clear"}}, {"caption", {"align"}},
        {"center", {}}, {"cite", {}}, {"code", {}},
        {"col", QSet<QString>{"span", "width"} | cell}, {"colgroup", QSet<QString>{"span", "width"} | cell},
        {"dd", {}}, {"del", {"cite", "datetime"}}, {"dfn", {}}, {"div", {"align"}}, {"dl", {"compact"}}, {"dt", {}},
        {"em", {}}, {"font", {"size", "color", "face"}},
        {"h1", {"align"}}, {"h2", {"align"}}, {"h3", {"align"}}, {"h4", {"align"}}, {"h5", {"align"}},
        {"h6", {"align"}}, {"hr", {"align", "noshade", "size", "width"}}, {"i", {}},
        {"img", {"src", "alt", "name", "longdesc", "height", "width", "usemap", "ismap", "align", "border",
                 "hspace", "vspace"}},
        {"ins", {"cite", "datetime"}}, {"kbd", {}}, {"li", {"type", "value"}}, {"map", {"name"}},
        {"ol", {"type", "compact", "start"}}, {"p", {"align"}}, {"pre", {"width", "xml:space"}}, {"q", {"cite"}},
        {"s", {}}, {"samp", {}}, {"small", {}}, {"span", {}}, {"strike", {}}, {"strong", {}}, {"sub", {}},
        {"sup", {}},
        {"table", {"summary", "width", "border", "frame", "rules", "cellspacing", "cellpadding", "align",
                   "bgcolor"}},
        {"tbody", cell}, {"td", tableCell}, {"tfoot", cell}, {"th", tableCell}, {"thead", cell}, {"title", {}},
        {"tr", QSet<QString>{"bgcolor"} | cell}, {"tt", {}}, {"u", {}}, {"ul", {"type", "compact"}}, {"var", {}},
        {"xmp", {}},
        {"en-note", {"bgcolor", "text"}},
        {"en-media", {"hash", "type", "align", "alt", "longdesc", "height", "width", "border", "hspace", "vspace",
                      "usemap"}},
        {"en-todo", {"checked"}},
        {"en-crypt", {"hint", "cipher", "length"}},
    };
    return elements;
}

// Core and language attributes that every declared element has.
const QSet<QString> &CommonAttributes()
{
    static const QSet<QString> names{"style", "title", "lang", "xml:lang", "dir"};
    return names;
}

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
    static const QRegularExpression handler("^on[a-z]+$");
    const QString n = AName.toLower();
    return n == "id" || n == "class" || n == "accesskey" || n == "tabindex" || n == "dynsrc" || n == "data" ||
           handler.match(n).hasMatch();
}

bool IsScriptUrl(const QString &AValue)
{
    const QString v = AValue.trimmed().toLower();
    return v.startsWith("javascript:") || v.startsWith("vbscript:") || v.startsWith("data:");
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
        const auto declared = DeclaredElements().constFind(name);
        if (declared == DeclaredElements().cend())
            return "Element type \"" + name.toStdString() + "\" must be declared";
        for (const auto &attr : xml.attributes()) {
            const QString attrName = attr.qualifiedName().toString().toLower();
            if (IsForbiddenAttribute(attrName))
                return "Attribute \"" + attrName.toStdString() + "\" is not allowed on \"" + name.toStdString() +
                       "\"";
            const bool common =
                CommonAttributes().contains(attrName) && name != "en-todo" && name != "en-crypt";
            if (!common && !declared->contains(attrName))
                return "Attribute \"" + attrName.toStdString() + "\" must be declared for element type \"" +
                       name.toStdString() + "\"";
            if ((attrName == "href" || attrName == "src") && IsScriptUrl(attr.value().toString()))
                return "Attribute \"" + attrName.toStdString() + "\" of \"" + name.toStdString() +
                       "\" has a script scheme";
        }
        if (name == "en-todo" && xml.attributes().hasAttribute("checked")) {
            const QString checked = xml.attributes().value("checked").toString();
            if (checked != "true" && checked != "false")
                return "Attribute \"checked\" of \"en-todo\" must be \"true\" or \"false\"";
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
