#include "NoteEnml.h"

#include "DiscountGuard.h"
#include "EnmlDtd.h"
#include "HashHex.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// ---- what ENML permits -------------------------------------------------------------

// Elements that carry script or foreign content: dropped with everything inside.
const QSet<QString> &DroppedWithContent()
{
    static const QSet<QString> names{"script", "style",  "iframe", "object", "embed", "applet", "noscript",
                                     "template", "svg", "math",   "frameset", "frame", "noframes"};
    return names;
}

// Attributes that the service refuses on every element, whatever the document type declares
// (it declares accesskey and tabindex for a and area).
bool IsProhibitedAttribute(const QString &AName)
{
    static const QSet<QString> names{"id", "class", "accesskey", "tabindex", "data", "dynsrc"};
    if (names.contains(AName))
        return true;
    if (!AName.startsWith(QLatin1String("on")) || AName.size() < 3)
        return false;
    for (qsizetype i = 2; i < AName.size(); ++i)
        if (AName[i] < u'a' || AName[i] > u'z')
            return false;
    return true;
}

// The XHTML elements of the document type with the attributes it declares for each, less the
// prohibited ones. The service's own elements are not taken from the input: en-todo is made
// from check boxes, en-media from the attachments.
const QHash<QString, QSet<QString>> &PermittedElements()
{
    static const QHash<QString, QSet<QString>> elements = [] {
        QHash<QString, QSet<QString>> result;
        const QHash<QString, QSet<QString>> &declared = EnmlDeclaredAttributes();
        for (auto it = declared.cbegin(); it != declared.cend(); ++it) {
            if (it.key().startsWith(QLatin1String("en-")))
                continue;
            QSet<QString> &attributes = result[it.key()];
            for (const QString &name : it.value())
                if (!IsProhibitedAttribute(name))
                    attributes.insert(name);
        }
        return result;
    }();
    return elements;
}

bool IsVoidElement(const QString &AName)
{
    return AName == QLatin1String("br") || AName == QLatin1String("hr") || AName == QLatin1String("img") ||
           AName == QLatin1String("area") || AName == QLatin1String("col");
}

// Links that would run script when followed.
bool IsScriptUrl(const QString &AValue)
{
    QString v;
    for (QChar c : AValue)
        if (c.unicode() > 0x20)
            v += c.toLower();
    return v.startsWith(QLatin1String("javascript:")) || v.startsWith(QLatin1String("vbscript:")) ||
           v.startsWith(QLatin1String("data:"));
}

bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

QString EscapeXml(const QString &AText, bool AAttribute)
{
    QString out;
    out.reserve(AText.size());
    for (QChar c : RemoveXmlForbiddenChars(AText)) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"':
            if (AAttribute)
                out += QLatin1String("&quot;");
            else
                out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

QString FromXml(const xmlChar *AText)
{
    return AText ? QString::fromUtf8(reinterpret_cast<const char *>(AText)) : QString();
}

QString AttributeName(const xmlAttr *AAttr)
{
    const QString name = FromXml(AAttr->name).toLower();
    if (AAttr->ns && AAttr->ns->prefix)
        return FromXml(AAttr->ns->prefix).toLower() + u':' + name;
    return name;
}

QString AttributeValue(const xmlAttr *AAttr)
{
    xmlChar *value = xmlNodeListGetString(AAttr->doc, AAttr->children, 1);
    const QString text = FromXml(value);
    xmlFree(value);
    return text;
}

bool HasAttribute(const xmlNode *ANode, const char *AName)
{
    for (const xmlAttr *attr = ANode->properties; attr; attr = attr->next)
        if (AttributeName(attr) == QLatin1String(AName))
            return true;
    return false;
}

QString AttributeOf(const xmlNode *ANode, const char *AName)
{
    for (const xmlAttr *attr = ANode->properties; attr; attr = attr->next)
        if (AttributeName(attr) == QLatin1String(AName))
            return AttributeValue(attr);
    return {};
}

void ReduceChildren(const xmlNode *AParent, QString &AOut);

void ReduceNode(const xmlNode *ANode, QString &AOut)
{
    switch (ANode->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        AOut += EscapeXml(FromXml(ANode->content), false);
        return;
    case XML_ELEMENT_NODE:
        break;
    default: // comments, processing instructions
        return;
    }
    const QString name = FromXml(ANode->name).toLower();
    if (DroppedWithContent().contains(name))
        return;
    if (name == QLatin1String("input")) {
        if (AttributeOf(ANode, "type").compare(QLatin1String("checkbox"), Qt::CaseInsensitive) == 0)
            AOut += HasAttribute(ANode, "checked") ? QLatin1String("<en-todo checked=\"true\"/>")
                                                    : QLatin1String("<en-todo checked=\"false\"/>");
        return;
    }
    const auto permitted = PermittedElements().constFind(name);
    if (permitted == PermittedElements().cend()) {
        ReduceChildren(ANode, AOut);
        return;
    }
    AOut += u'<' + name;
    for (const xmlAttr *attr = ANode->properties; attr; attr = attr->next) {
        const QString attrName = AttributeName(attr);
        if (!permitted->contains(attrName))
            continue;
        QString value = AttributeValue(attr);
        if ((attrName == QLatin1String("href") || attrName == QLatin1String("src") ||
             attrName == QLatin1String("longdesc") || attrName == QLatin1String("cite")) &&
            IsScriptUrl(value))
            continue;
        // HTML's value-less attributes (noshade, nowrap, compact) take their own name in XML.
        if (!attr->children)
            value = attrName;
        AOut += u' ' + attrName + QLatin1String("=\"") + EscapeXml(value, true) + u'"';
    }
    if (IsVoidElement(name)) {
        AOut += QLatin1String("/>");
        return;
    }
    AOut += u'>';
    ReduceChildren(ANode, AOut);
    AOut += QLatin1String("</") + name + u'>';
}

void ReduceChildren(const xmlNode *AParent, QString &AOut)
{
    for (const xmlNode *child = AParent->children; child; child = child->next)
        ReduceNode(child, AOut);
}

struct TXmlDocFree {
    void operator()(xmlDoc *ADoc) const { xmlFreeDoc(ADoc); }
};

QString DiscountToHtml(const QString &AText)
{
    return QString::fromUtf8(RestoreDiscountOutput(ClassicDiscountHtml(GuardDiscountInput(AText.toUtf8()))));
}

QString CommonMarkToHtml(const QString &AText)
{
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    const QByteArray input = AText.toUtf8();
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(cmark_parser_new(CMARK_OPT_DEFAULT),
                                                                        &cmark_parser_free);
    for (const char *name : {"table", "strikethrough"})
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    cmark_parser_feed(parser.get(), input.constData(), size_t(input.size()));
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(cmark_parser_finish(parser.get()),
                                                                     &cmark_node_free);
    if (!document)
        return {};
    // Raw HTML goes through as written, as Discount lets it through: the reduction to ENML
    // removes what must not stay and keeps its readable text. The safe default would put a
    // comment in its place, and its words would be lost.
    char *out = cmark_render_html(document.get(), CMARK_OPT_DEFAULT | CMARK_OPT_UNSAFE,
                                  cmark_parser_get_syntax_extensions(parser.get()));
    const QString html = QString::fromUtf8(out);
    cmark_get_default_mem_allocator()->free(out);
    return html;
}

} // namespace

TMarkdownDialect MarkdownDialectOf(int AIndex)
{
    switch (AIndex) {
    case 1: return TMarkdownDialect::DaringFireball;
    case 2: return TMarkdownDialect::CommonMark;
    default: return TMarkdownDialect::None;
    }
}

QString RemoveXmlForbiddenChars(const QString &AText)
{
    QString out;
    out.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c.isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate()) {
            out += c;
            out += AText[++i];
            continue;
        }
        if (c.isSurrogate() || !IsXmlChar(c.unicode()))
            continue;
        out += c;
    }
    return out;
}

QString PlainTextToEnmlBody(const QString &AText)
{
    QString text = RemoveXmlForbiddenChars(AText);
    text.replace(QLatin1String("&"), QLatin1String("&amp;"));
    text.replace(QLatin1String("<"), QLatin1String("&lt;"));
    text.replace(QLatin1String(">"), QLatin1String("&gt;"));
    text.replace(QLatin1String("\r\n"), QLatin1String("<br/>"));
    text.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    text.replace(QLatin1Char('\r'), QLatin1String("<br/>"));
    return text;
}

QString MarkdownToHtml(const QString &AText, TMarkdownDialect ADialect)
{
    switch (ADialect) {
    case TMarkdownDialect::DaringFireball: return DiscountToHtml(AText);
    case TMarkdownDialect::CommonMark: return CommonMarkToHtml(AText);
    case TMarkdownDialect::None: break;
    }
    return {};
}

QString HtmlToEnmlBody(const QString &AHtml)
{
    if (AHtml.trimmed().isEmpty())
        return {};
    const QByteArray input = AHtml.toUtf8();
    std::unique_ptr<xmlDoc, TXmlDocFree> doc(htmlReadMemory(
        input.constData(), int(input.size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    if (!doc)
        return EscapeXml(AHtml, false);
    QString out;
    // html, head and body are not ENML: their content is.
    ReduceChildren(reinterpret_cast<const xmlNode *>(doc.get()), out);
    return out;
}

QString ContentToEnmlBody(const QString &AText, TMarkdownDialect ADialect)
{
    if (ADialect == TMarkdownDialect::None)
        return PlainTextToEnmlBody(AText);
    return HtmlToEnmlBody(MarkdownToHtml(AText, ADialect));
}

QString EnmlMediaLine(const QString &AMimeType, const QByteArray &AHash)
{
    return QLatin1String("<en-media type=\"") + EscapeXml(AMimeType, true) + QLatin1String("\" hash=\"") +
           HashBytesToHex(AHash) + QLatin1String("\" />");
}

QString EnmlDocument(const QString &ABody, const QStringList &AMediaLines)
{
    QString doc = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                 "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
                                 "<en-note>");
    doc += ABody;
    if (!AMediaLines.isEmpty()) {
        doc += QLatin1String("\r\n");
        for (const QString &line : AMediaLines)
            doc += line + QLatin1String("\r\n");
    }
    doc += QLatin1String("</en-note>");
    return doc;
}

QString MimeTypeOfFile(const QString &APath)
{
    static const QHash<QString, QString> types{
        {"gif", "image/gif"},  {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},      {"png", "image/png"},
        {"wav", "audio/wav"},  {"mp3", "audio/mpeg"}, {"mpg", "video/mpeg"},       {"amr", "audio/amr"},
        {"pdf", "application/pdf"}};
    return types.value(QFileInfo(APath).suffix().toLower(), QStringLiteral("application/octet-stream"));
}
