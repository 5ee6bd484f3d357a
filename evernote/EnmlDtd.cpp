/*
 * Loads the note-format DTD bundled as a Qt resource into libxml2 once, derives which attributes
 * each declared element accepts, and checks note bodies against it. A function-local static
 * TEnmlDtd parses the DTD on first use and keeps three things: the parsed tree, the
 * element-to-attributes table and a mutex. EnmlValidationErrors holds that mutex for the whole
 * parse and validation, so one validation at a time reads the tree. A TXmlErrorCollector installs
 * a libxml2 error handler for its lifetime, and its messages become the returned text. The deleter
 * structs let unique_ptr free each libxml2 object on every return path.
 */
#include "EnmlDtd.h"

#include <QFile>
#include <QStringList>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <mutex>

namespace {

// Deleters that let std::unique_ptr release libxml2 objects through the library's own free
// functions.
struct TXmlDtdFree {
    void operator()(xmlDtd *ADtd) const { xmlFreeDtd(ADtd); }
};
struct TXmlDocFree {
    void operator()(xmlDoc *ADoc) const { xmlFreeDoc(ADoc); }
};
struct TParserCtxtFree {
    void operator()(xmlParserCtxt *ACtxt) const { xmlFreeParserCtxt(ACtxt); }
};
struct TValidCtxtFree {
    void operator()(xmlValidCtxt *ACtxt) const { xmlFreeValidCtxt(ACtxt); }
};

// libxml2 hands out UTF-8; a null pointer, as for an unnamed node, gives a null QString.
QString FromXml(const xmlChar *AText)
{
    return AText ? QString::fromUtf8(reinterpret_cast<const char *>(AText)) : QString();
}

// libxml2's messages of one thread, gathered while a handler of ours is set.
class TXmlErrorCollector {
public:
    // The handler is in place exactly while the collector lives; the destructor resets it to none.
    TXmlErrorCollector() { xmlSetStructuredErrorFunc(this, &TXmlErrorCollector::Collect); }
    ~TXmlErrorCollector() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
    TXmlErrorCollector(const TXmlErrorCollector &) = delete;
    TXmlErrorCollector &operator=(const TXmlErrorCollector &) = delete;

    QString Text() const { return FMessages.join(QLatin1String("; ")); }
    bool IsEmpty() const { return FMessages.isEmpty(); }

private:
    static void Collect(void *AThis, xmlErrorPtr AError)
    {
        auto *self = static_cast<TXmlErrorCollector *>(AThis);
        // Warnings are dropped, and after ten messages further ones are ignored, so a badly broken
        // body still gives a bounded text.
        if (!AError || AError->level == XML_ERR_WARNING || self->FMessages.size() >= 10)
            return;
        QString text = QString::fromUtf8(AError->message ? AError->message : "unknown error").trimmed();
        if (AError->line > 0)
            text = QStringLiteral("line %1: ").arg(AError->line) + text;
        self->FMessages << text;
    }

    QStringList FMessages;
};

// The parsed DTD, read once; validations only read it, one at a time.
struct TEnmlDtd {
    TEnmlDtd()
    {
        // Initialises libxml2 before the first parse.
        xmlInitParser();
        const QByteArray text = EnmlDtdText();
        // The buffer is freed by xmlIOParseDTD in every case.
        xmlParserInputBufferPtr input =
            xmlParserInputBufferCreateMem(text.constData(), int(text.size()), XML_CHAR_ENCODING_UTF8);
        if (input)
            Dtd.reset(xmlIOParseDTD(nullptr, input, XML_CHAR_ENCODING_UTF8));
        if (!Dtd)
            return;
        for (xmlNode *node = Dtd->children; node; node = node->next) {
            if (node->type == XML_ELEMENT_DECL) {
                // operator[] inserts an empty set, so an element that declares no attributes still
                // appears as a key.
                Declared[FromXml(node->name)];
            } else if (node->type == XML_ATTRIBUTE_DECL) {
                const auto *attribute = reinterpret_cast<const xmlAttribute *>(node);
                if (attribute->def == XML_ATTRIBUTE_FIXED)
                    continue;
                QString name = FromXml(attribute->name);
                if (attribute->prefix)
                    name = FromXml(attribute->prefix) + u':' + name;
                // attribute->elem names the owning element, so an ATTLIST seen before its
                // element's declaration still creates that element's entry.
                Declared[FromXml(attribute->elem)].insert(name);
            }
        }
    }

    std::unique_ptr<xmlDtd, TXmlDtdFree> Dtd;
    QHash<QString, QSet<QString>> Declared;
    std::mutex Lock;
};

TEnmlDtd &Dtd()
{
    // Built on the first call only; C++ guarantees a single construction even when threads race to
    // it. A DTD that failed to load stays failed for the rest of the process.
    static TEnmlDtd dtd;
    return dtd;
}

} // namespace

QByteArray EnmlDtdText()
{
    // A missing resource gives an empty array, which leaves TEnmlDtd::Dtd null.
    QFile file(QStringLiteral(":/sorvanel/enml/enml2.dtd"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

const QHash<QString, QSet<QString>> &EnmlDeclaredAttributes()
{
    return Dtd().Declared;
}

QString EnmlValidationErrors(const QByteArray &ADocument)
{
    TEnmlDtd &dtd = Dtd();
    // Checked before locking, because the parsed tree never changes after construction.
    if (!dtd.Dtd)
        return QStringLiteral("the note format's document type could not be read");
    std::lock_guard guard(dtd.Lock);
    // Created under the lock and before parsing, so every message of this parse and validation
    // reaches it.
    TXmlErrorCollector errors;
    std::unique_ptr<xmlParserCtxt, TParserCtxtFree> parser(xmlNewParserCtxt());
    if (!parser)
        return QStringLiteral("out of memory");
    // XML_PARSE_HUGE: the converter's own limits (depth, the service's content length) decide
    // what a body may be, not libxml2's defaults (10 MB of text in one node, 256 levels).
    std::unique_ptr<xmlDoc, TXmlDocFree> doc(
        xmlCtxtReadMemory(parser.get(), ADocument.constData(), int(ADocument.size()), nullptr, "UTF-8",
                          XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
    // xmlCtxtReadMemory returns no document on a fatal error, and the context's wellFormed flag is
    // checked as well.
    if (!doc || !parser->wellFormed)
        return errors.IsEmpty() ? QStringLiteral("not well-formed XML") : errors.Text();
    // Validating against a DTD given apart from the document does not compare the root's name.
    const xmlNode *root = xmlDocGetRootElement(doc.get());
    if (!root || FromXml(root->name) != QLatin1String("en-note"))
        return QStringLiteral("the root element is not en-note");
    std::unique_ptr<xmlValidCtxt, TValidCtxtFree> validation(xmlNewValidCtxt());
    if (!validation)
        return QStringLiteral("out of memory");
    // A result other than 1 or any collected message counts as invalid.
    if (xmlValidateDtd(validation.get(), doc.get(), dtd.Dtd.get()) == 1 && errors.IsEmpty())
        return {};
    return errors.IsEmpty() ? QStringLiteral("not valid against the note format's document type") : errors.Text();
}
