#include "FakeEnml.h"

#include <Limits_constants.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QXmlStreamReader>

#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <memory>

namespace {

struct TXmlDocFree {
    void operator()(xmlDoc *ADoc) const { xmlFreeDoc(ADoc); }
};
struct TParserCtxtFree {
    void operator()(xmlParserCtxt *ACtxt) const { xmlFreeParserCtxt(ACtxt); }
};
struct TValidCtxtFree {
    void operator()(xmlValidCtxt *ACtxt) const { xmlFreeValidCtxt(ACtxt); }
};

// The service's authority: Evernote's ENML 2 DTD as published, parsed once and never freed.
xmlDtd *EnmlDtd()
{
    static xmlDtd *const dtd = [] {
        xmlInitParser();
        QFile file(QStringLiteral(":/fake/enml2.dtd"));
        if (!file.open(QIODevice::ReadOnly))
            return static_cast<xmlDtd *>(nullptr);
        const QByteArray text = file.readAll();
        xmlParserInputBufferPtr input =
            xmlParserInputBufferCreateMem(text.constData(), int(text.size()), XML_CHAR_ENCODING_UTF8);
        return input ? xmlIOParseDTD(nullptr, input, XML_CHAR_ENCODING_UTF8) : nullptr;
    }();
    return dtd;
}

// The first error libxml2 reports on this thread while the check runs.
struct TFirstError {
    TFirstError() { xmlSetStructuredErrorFunc(this, &TFirstError::Keep); }
    ~TFirstError() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
    static void Keep(void *AThis, xmlErrorPtr AError)
    {
        auto *self = static_cast<TFirstError *>(AThis);
        if (AError && AError->level != XML_ERR_WARNING && self->Text.empty() && AError->message)
            self->Text = QString::fromUtf8(AError->message).trimmed().toStdString();
    }
    std::string Text;
};

// The document type declares the HTML entities, but its text is not read from the document's
// address: the named entities it declares are written as the characters they stand for.
QString ReplaceDeclaredEntities(const QString &AText, xmlDtd *ADtd)
{
    static const QRegularExpression reference("&([A-Za-z][A-Za-z0-9]*);");
    QString out;
    qsizetype last = 0;
    for (auto it = reference.globalMatch(AText); it.hasNext();) {
        const auto m = it.next();
        const QByteArray name = m.captured(1).toUtf8();
        static const QSet<QByteArray> xmlOwn{"amp", "lt", "gt", "quot", "apos"};
        const auto *entity = xmlOwn.contains(name) || !ADtd->entities
                                 ? nullptr
                                 : static_cast<const xmlEntity *>(xmlHashLookup(
                                       static_cast<xmlHashTablePtr>(ADtd->entities),
                                       reinterpret_cast<const xmlChar *>(name.constData())));
        out += AText.mid(last, m.capturedStart() - last);
        out += entity && entity->content ? QString::fromUtf8(reinterpret_cast<const char *>(entity->content))
                                         : m.captured();
        last = m.capturedEnd();
    }
    return out + AText.mid(last);
}

QString Name(const xmlChar *AText)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(AText)).toLower();
}

// What the service refuses beyond the DTD: attributes it prohibits although the DTD declares
// them (accesskey, tabindex), links that run script, media without a proper hash.
std::string CheckServiceRules(const xmlNode *ANode)
{
    static const QRegularExpression handler("^on[a-z]+$");
    static const QRegularExpression hexHash("^[0-9a-f]{32}$");
    for (; ANode; ANode = ANode->next) {
        if (ANode->type != XML_ELEMENT_NODE)
            continue;
        const QString element = Name(ANode->name);
        for (const xmlAttr *attr = ANode->properties; attr; attr = attr->next) {
            const QString name = Name(attr->name);
            xmlChar *raw = xmlNodeListGetString(ANode->doc, attr->children, 1);
            const QString value = QString::fromUtf8(reinterpret_cast<const char *>(raw)).trimmed().toLower();
            xmlFree(raw);
            if (name == "id" || name == "class" || name == "accesskey" || name == "tabindex" || name == "dynsrc" ||
                name == "data" || handler.match(name).hasMatch())
                return "Attribute \"" + name.toStdString() + "\" is not allowed on \"" + element.toStdString() + "\"";
            if ((name == "href" || name == "src") && (value.startsWith("javascript:") ||
                                                      value.startsWith("vbscript:") || value.startsWith("data:")))
                return "Attribute \"" + name.toStdString() + "\" of \"" + element.toStdString() +
                       "\" has a script scheme";
            if (element == "en-media" && name == "hash" && !hexHash.match(value).hasMatch())
                return "Element \"en-media\" requires attribute \"hash\" (32 hexadecimal digits)";
        }
        if (std::string problem = CheckServiceRules(ANode->children); !problem.empty())
            return problem;
    }
    return {};
}

} // namespace

std::string CheckEnml(const std::string &AContent)
{
    xmlDtd *dtd = EnmlDtd();
    if (!dtd)
        return "The service cannot read its ENML DTD";
    TFirstError error;
    const QByteArray text = ReplaceDeclaredEntities(QString::fromUtf8(AContent), dtd).toUtf8();
    std::unique_ptr<xmlParserCtxt, TParserCtxtFree> parser(xmlNewParserCtxt());
    std::unique_ptr<xmlDoc, TXmlDocFree> doc(xmlCtxtReadMemory(parser.get(), text.constData(), int(text.size()),
                                                               nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOWARNING));
    if (!doc || !parser->wellFormed)
        return "Content is not well-formed: " + error.Text;
    const xmlNode *root = xmlDocGetRootElement(doc.get());
    if (!root)
        return "Content has no \"en-note\" element";
    if (Name(root->name) != "en-note")
        return "Document root element \"" + Name(root->name).toStdString() + "\" must be \"en-note\"";
    std::unique_ptr<xmlValidCtxt, TValidCtxtFree> validation(xmlNewValidCtxt());
    if (xmlValidateDtd(validation.get(), doc.get(), dtd) != 1 || !error.Text.empty())
        return "Content is not valid ENML: " + (error.Text.empty() ? std::string("invalid") : error.Text);
    return CheckServiceRules(root);
}

std::string EnmlPlainText(const std::string &AContent)
{
    const QString content = QString::fromUtf8(AContent);
    QXmlStreamReader xml(EnmlDtd() ? ReplaceDeclaredEntities(content, EnmlDtd()) : content);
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
