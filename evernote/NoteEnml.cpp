#include "NoteEnml.h"

#include "CmarkInlines.h"
#include "CmarkTables.h"
#include "DiscountGuard.h"
#include "DiscountHtmlBlocks.h"
#include "EnmlDtd.h"
#include "HashHex.h"
#include "HtmlAttributeCap.h"
#include "foundation/CommonLib.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/globals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace {

// ---- what ENML permits -------------------------------------------------------------

// Elements that carry script or foreign content: dropped with what stands between their start
// and end tag.
constexpr const char *DroppedNames[] = {"script", "style",    "iframe", "object", "embed",    "applet",  "noscript",
                                        "template", "svg",   "math",   "frameset", "frame", "noframes"};

const QSet<QString> &DroppedWithContent()
{
    static const QSet<QString> names = [] {
        QSet<QString> result;
        for (const char *name : DroppedNames)
            result.insert(QString::fromLatin1(name));
        return result;
    }();
    return names;
}

// Dropped elements that HTML makes void: whatever the parser put inside them followed them in
// the text.
bool IsVoidDropped(const QString &AName)
{
    return AName == QLatin1String("embed") || AName == QLatin1String("frame");
}

// HTML5's sectioning and grouping blocks, which the DTD lacks: each becomes a div, so that its
// words stay apart from those around it.
const QSet<QString> &BlocksAsDiv()
{
    static const QSet<QString> names{"article", "aside", "details", "dialog", "figcaption", "figure", "footer",
                                     "header",  "main",  "menu",    "nav",    "section",    "summary"};
    return names;
}

// Elements of the DTD that flow within a line; every other one is a block of its own.
bool IsInlineElement(const QString &AName)
{
    static const QSet<QString> names{"a",      "abbr", "acronym", "b",  "bdo",  "big",   "br",   "cite",
                                     "code",   "del",  "dfn",     "em", "font", "i",     "img",  "ins",
                                     "kbd",    "map",  "q",       "s",  "samp", "small", "span", "strike",
                                     "strong", "sub",  "sup",     "tt", "u",    "var"};
    return names.contains(AName);
}

// Elements nested deeper than this lose their tags, their text stays: libxml2 stops reading XML
// at 256 levels unless told otherwise (the program's own DTD check among its users), other
// readers of a note may stop sooner, and no reader follows structure that deep.
constexpr int MaxEnmlDepth = 100;

// Start tags with more attributes than this lose those that nobody reads before the parser
// sees them (HtmlAttributeCap.h); the document type declares a few dozen names in all.
constexpr int MaxReadAttributes = 256;

// The classic dialect's converter may spend this long (estimated) in search of the ends of HTML
// blocks before a text is refused: what it converts within a second passes, and no text it
// takes more than a few seconds on.
constexpr qint64 MaxHtmlBlockNanoseconds = qint64(2500) * 1000 * 1000;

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

// The attributes that the body may take from the HTML, and those of check boxes.
const QSet<QByteArray> &ReadAttributeNames()
{
    static const QSet<QByteArray> names = [] {
        QSet<QByteArray> result{"type", "checked"};
        for (const QSet<QString> &attributes : PermittedElements())
            for (const QString &name : attributes)
                result.insert(name.toUtf8());
        return result;
    }();
    return names;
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

// AText with each character that XML forbids, a lone surrogate too, replaced by AReplacement
// (which may be empty).
QString ReplaceXmlForbiddenChars(const QString &AText, QStringView AReplacement)
{
    QString out;
    out.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c.isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate()) {
            out += c;
            out += AText[++i];
        } else if (c.isSurrogate() || !IsXmlChar(c.unicode())) {
            out += AReplacement;
        } else {
            out += c;
        }
    }
    return out;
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
    if (!value && AAttr->children)
        throw std::bad_alloc();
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

// ---- elements closed in the text ----------------------------------------------------

struct THtmlParserFree {
    void operator()(htmlParserCtxt *ACtxt) const { htmlFreeParserCtxt(ACtxt); }
};

// libxml2's HTML parser nests everything after a start tag without end tag inside that
// element, up to the end of the text. Whether an element's own end tag closed it tells what
// lies between its tags: the tree builder's end-of-element call, wrapped, marks such elements.

// An element's _private points here when its own end tag closed it.
const char ClosedByEndTagMark = 0;

bool IsClosedByEndTag(const xmlNode *ANode)
{
    return ANode->_private == &ClosedByEndTagMark;
}

// Which end tag ends an element is the parser's own knowledge: it calls the end-of-element
// callback with the name it read from the end tag when that tag closes the current element, and
// with the name on its stack of open elements when it closes an element for any other reason (a
// misplaced end tag, a start tag, the end of the text). Once the start of a dropped element has
// been handled, its stack entry is swapped for our own copy of the name: equal text at another
// address, which no parser decision looks at, so that the two calls can be told apart.
const xmlChar *OwnCopyOfDroppedName(const xmlChar *AName)
{
    for (const char *name : DroppedNames)
        if (xmlStrEqual(AName, reinterpret_cast<const xmlChar *>(name)))
            return reinterpret_cast<const xmlChar *>(name);
    return nullptr;
}

// What a parse of capped HTML learns about the capped start tags.
struct TParseState {
    const std::vector<TCappedStartTag> *Capped = nullptr;
    QHash<qsizetype, size_t> ByEnd;     // where each tag's attributes end: its index
    QHash<qsizetype, size_t> ByNameEnd; // where each tag's name ends: its index
    std::vector<bool> Read;             // the parser read the tag as a start tag, with its attributes
    const std::vector<bool> *Restored = nullptr; // tags that got their attributes back
};

bool IsRestored(const TParseState &AState, size_t AIndex)
{
    return AState.Restored && (*AState.Restored)[AIndex];
}

qsizetype ReadOffset(const xmlParserCtxt *ACtxt)
{
    return qsizetype(ACtxt->input->consumed) + (ACtxt->input->cur - ACtxt->input->base);
}

// An html, head or body tag inside the document is no element: the parser says so once it has
// read the tag's name, and then reads its attributes as those of any start tag.
void NoteMisplacedTag(void *AState, xmlErrorPtr AError)
{
    auto *state = static_cast<TParseState *>(AState);
    if (!state || !AError || AError->code != XML_HTML_STRUCURE_ERROR || !AError->ctxt || !AError->str1)
        return;
    const auto *ctxt = static_cast<const xmlParserCtxt *>(AError->ctxt);
    if (!ctxt->input || !ctxt->input->base)
        return;
    const auto found = state->ByNameEnd.constFind(ReadOffset(ctxt));
    if (found != state->ByNameEnd.cend() && (*state->Capped)[*found].Name == AError->str1)
        state->Read[*found] = true;
}

// libxml2's structured error handler of this thread, ours while it lives.
class TStructuredErrorHandler {
public:
    TStructuredErrorHandler(void *AContext, xmlStructuredErrorFunc AHandler)
        : FHandler(xmlStructuredError), FContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(AContext, AHandler);
    }
    ~TStructuredErrorHandler() { xmlSetStructuredErrorFunc(FContext, FHandler); }
    TStructuredErrorHandler(const TStructuredErrorHandler &) = delete;
    TStructuredErrorHandler &operator=(const TStructuredErrorHandler &) = delete;

private:
    xmlStructuredErrorFunc FHandler;
    void *FContext;
};

// A start tag's call comes when its attributes have been read: a capped tag counts as read
// when a tag of its name and its attributes ends where it ends.
void NoteCappedTagRead(htmlParserCtxtPtr ACtxt, const xmlChar *AName, const xmlChar **AAttributes)
{
    auto *state = static_cast<TParseState *>(ACtxt->_private);
    if (!state || state->ByEnd.isEmpty() || !ACtxt->input || !ACtxt->input->base)
        return;
    const auto found = state->ByEnd.constFind(ReadOffset(ACtxt));
    if (found == state->ByEnd.cend())
        return;
    const TCappedStartTag &tag = (*state->Capped)[*found];
    if (tag.Name != reinterpret_cast<const char *>(AName))
        return;
    // A tag that got its attributes back counts as read whatever the parser took of them.
    if (IsRestored(*state, *found)) {
        state->Read[*found] = true;
        return;
    }
    qsizetype count = 0;
    for (const xmlChar **attribute = AAttributes; attribute && *attribute; attribute += 2, ++count)
        if (count >= tag.Attributes.size() || tag.Attributes[count] != reinterpret_cast<const char *>(*attribute))
            return;
    if (count == tag.Attributes.size())
        state->Read[*found] = true;
}

void StartElementMarkingDropped(void *AContext, const xmlChar *AName, const xmlChar **AAttributes)
{
    xmlSAX2StartElement(AContext, AName, AAttributes);
    auto *ctxt = static_cast<htmlParserCtxtPtr>(AContext);
    NoteCappedTagRead(ctxt, AName, AAttributes);
    if (ctxt->nameNr > 0 && ctxt->name == AName && ctxt->nameTab[ctxt->nameNr - 1] == AName) {
        if (const xmlChar *own = OwnCopyOfDroppedName(AName)) {
            ctxt->nameTab[ctxt->nameNr - 1] = own;
            ctxt->name = own;
        }
    }
}

void EndElementMarkingEndTags(void *AContext, const xmlChar *AName)
{
    auto *ctxt = static_cast<htmlParserCtxtPtr>(AContext);
    xmlNode *node = ctxt->node;
    // The name read from the end tag: equal to the element's, not our copy of it.
    if (node && node->type == XML_ELEMENT_NODE && ctxt->name && AName != ctxt->name &&
        OwnCopyOfDroppedName(ctxt->name) == ctxt->name && xmlStrEqual(AName, ctxt->name) &&
        xmlStrEqual(node->name, AName))
        node->_private = const_cast<char *>(&ClosedByEndTagMark);
    xmlSAX2EndElement(AContext, AName);
}

// ---- writing the body ----------------------------------------------------------------

// The body is written while the tree is walked without recursion: a tree may be as deep as
// the text is long.
class TEnmlWriter {
public:
    QString Write(const xmlNode *ARoot);

private:
    // What leaving an element writes.
    struct TOpen {
        const xmlNode *Node;
        QString Name;   // the tag to close, or empty
        bool FlatBlock; // a block beyond MaxEnmlDepth: a line break in its tags' place
    };

    // Writes what stands before the node's children; false when they are not wanted.
    bool Enter(const xmlNode *ANode, TOpen &AOpen);
    void Leave(const TOpen &AOpen);
    void WriteText(const xmlChar *AText);
    void WriteStartTag(const QString &AName, const xmlNode *ANode, const QSet<QString> &APermitted);
    void BreakLine();

    QString FOut;
    int FDepth = 0;            // elements open in FOut
    bool FLineHasText = false; // text since the last block boundary
};

QString TEnmlWriter::Write(const xmlNode *ARoot)
{
    std::vector<TOpen> open;
    const xmlNode *node = ARoot->children;
    for (;;) {
        if (node) {
            TOpen entered{node, {}, false};
            if (Enter(node, entered) && node->children) {
                open.push_back(std::move(entered));
                node = node->children;
                continue;
            }
            Leave(entered);
            node = node->next;
            continue;
        }
        if (open.empty())
            break;
        TOpen left = std::move(open.back());
        open.pop_back();
        Leave(left);
        node = left.Node->next;
    }
    return FOut;
}

bool TEnmlWriter::Enter(const xmlNode *ANode, TOpen &AOpen)
{
    switch (ANode->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        WriteText(ANode->content);
        return false;
    case XML_ELEMENT_NODE:
        break;
    default: // comments, processing instructions
        return false;
    }
    QString name = FromXml(ANode->name).toLower();
    if (DroppedWithContent().contains(name)) {
        // The parser nests everything after a start tag without end tag inside its element;
        // only what the element's own end tag closes is the element's content.
        return IsVoidDropped(name) || !IsClosedByEndTag(ANode);
    }
    if (name == QLatin1String("input")) {
        if (AttributeOf(ANode, "type").compare(QLatin1String("checkbox"), Qt::CaseInsensitive) == 0) {
            FOut += HasAttribute(ANode, "checked") ? QLatin1String("<en-todo checked=\"true\"/>")
                                                   : QLatin1String("<en-todo checked=\"false\"/>");
            FLineHasText = true;
        }
        return false;
    }
    if (BlocksAsDiv().contains(name))
        name = QStringLiteral("div");
    const auto permitted = PermittedElements().constFind(name);
    if (permitted == PermittedElements().cend())
        return true;
    if (IsVoidElement(name)) {
        WriteStartTag(name, ANode, *permitted);
        FOut += QLatin1String("/>");
        if (name == QLatin1String("br") || name == QLatin1String("hr"))
            FLineHasText = false;
        return false;
    }
    const bool inlineElement = IsInlineElement(name);
    if (FDepth >= MaxEnmlDepth) {
        AOpen.FlatBlock = !inlineElement;
        if (AOpen.FlatBlock)
            BreakLine();
        return true;
    }
    WriteStartTag(name, ANode, *permitted);
    FOut += u'>';
    ++FDepth;
    if (!inlineElement)
        FLineHasText = false;
    AOpen.Name = name;
    return true;
}

void TEnmlWriter::Leave(const TOpen &AOpen)
{
    if (AOpen.FlatBlock) {
        BreakLine();
        return;
    }
    if (AOpen.Name.isEmpty())
        return;
    FOut += QLatin1String("</") + AOpen.Name + u'>';
    --FDepth;
    if (!IsInlineElement(AOpen.Name))
        FLineHasText = false;
}

void TEnmlWriter::WriteText(const xmlChar *AText)
{
    const QString text = FromXml(AText);
    FOut += EscapeXml(text, false);
    if (!FLineHasText && !text.trimmed().isEmpty())
        FLineHasText = true;
}

void TEnmlWriter::WriteStartTag(const QString &AName, const xmlNode *ANode, const QSet<QString> &APermitted)
{
    FOut += u'<' + AName;
    for (const xmlAttr *attr = ANode->properties; attr; attr = attr->next) {
        const QString attrName = AttributeName(attr);
        if (!APermitted.contains(attrName))
            continue;
        QString value = AttributeValue(attr);
        if ((attrName == QLatin1String("href") || attrName == QLatin1String("src") ||
             attrName == QLatin1String("longdesc") || attrName == QLatin1String("cite")) &&
            IsScriptUrl(value))
            continue;
        // HTML's value-less attributes (noshade, nowrap, compact) take their own name in XML.
        if (!attr->children)
            value = attrName;
        FOut += u' ' + attrName + QLatin1String("=\"") + EscapeXml(value, true) + u'"';
    }
}

void TEnmlWriter::BreakLine()
{
    if (!FLineHasText)
        return;
    FOut += QLatin1String("<br/>");
    FLineHasText = false;
}

struct TXmlDocFree {
    void operator()(xmlDoc *ADoc) const { xmlFreeDoc(ADoc); }
};

QString DiscountToHtml(const QString &AText)
{
    return QString::fromUtf8(GuardedClassicDiscountHtml(AText.toUtf8()));
}

QString CommonMarkToHtml(const QString &AText)
{
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    // The library's tables and inline rescans, bounded before it reads them (its own bounds came
    // in later releases).
    const QByteArray input = BoundCmarkInlines(BoundCmarkTables(AText.toUtf8()));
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

struct TParsedHtml {
    std::unique_ptr<xmlDoc, TXmlDocFree> Doc;
    bool StoppedEarly = false;
    bool EveryCappedTagRead = true; // and no restored one
    std::vector<bool> Read;         // by capped tag
    QByteArray Html;                // what the parser read
};

// Reads the HTML into a tree, marking the dropped elements that their own end tag closed and
// the capped start tags that the parser read as such; ARestored (when given) names the tags
// that got their attributes back, which the parser must not read as start tags.
TParsedHtml ParseHtml(const QByteArray &AHtml, const std::vector<TCappedStartTag> &ACapped,
                      const std::vector<bool> *ARestored = nullptr)
{
    TParsedHtml result;
    std::unique_ptr<htmlParserCtxt, THtmlParserFree> parser(htmlNewParserCtxt());
    if (!parser || !parser->sax)
        throw std::bad_alloc();
    result.Html = AHtml;
    TParseState state;
    state.Capped = &ACapped;
    state.Read.assign(ACapped.size(), false);
    state.Restored = ARestored;
    for (size_t i = 0; i < ACapped.size(); ++i) {
        state.ByEnd.insert(ACapped[i].End, i);
        state.ByNameEnd.insert(ACapped[i].NameEnd, i);
    }
    parser->_private = &state;
    std::optional<TStructuredErrorHandler> misplacedTags;
    if (!ACapped.empty())
        misplacedTags.emplace(&state, NoteMisplacedTag);
    parser->sax->startElement = StartElementMarkingDropped;
    parser->sax->endElement = EndElementMarkingEndTags;
    xmlResetLastError();
    // XML_PARSE_HUGE lifts the limit of 256 levels, at which the parser stops reading.
    result.Doc.reset(htmlCtxtReadMemory(
        parser.get(), AHtml.constData(), int(AHtml.size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | XML_PARSE_HUGE));
    // A parser short of memory stops where it is: the note would lose the rest, and the text
    // as it came is no note either.
    const xmlError *last = xmlGetLastError();
    if (parser->errNo == XML_ERR_NO_MEMORY || (last && last->code == XML_ERR_NO_MEMORY))
        throw std::bad_alloc();
    result.StoppedEarly =
        !result.Doc || parser->disableSAX || !parser->input || parser->input->cur < parser->input->end;
    for (size_t i = 0; i < ACapped.size(); ++i)
        result.EveryCappedTagRead = result.EveryCappedTagRead && state.Read[i] != IsRestored(state, i);
    result.Read = std::move(state.Read);
    return result;
}

// A capped tag's attributes change nothing around them wherever the tag stands (text, a
// comment, a script's text, another tag): they hold no "<", ">", quote, "--" or NUL.
bool HasInertAttributes(const QByteArray &AHtml, const TCappedStartTag &ATag)
{
    for (qsizetype i = ATag.SourceStart + 1; i < ATag.SourceEnd; ++i) {
        const char c = AHtml[i];
        if (c == '<' || c == '>' || c == '"' || c == '\'' || c == '\0' ||
            (c == '-' && i + 1 < AHtml.size() && AHtml[i + 1] == '-'))
            return false;
    }
    return true;
}

// The capped HTML with the tags named in ARestore as they came.
struct TRestoredHtml {
    QByteArray Html;
    std::vector<TCappedStartTag> Tags;
    std::vector<bool> Restored;
};

TRestoredHtml RestoreTags(const QByteArray &AHtml, const TCappedHtml &ACapped, const std::vector<bool> &ARestore)
{
    TRestoredHtml result;
    result.Restored = ARestore;
    qsizetype copied = 0;
    for (size_t k = 0; k < ACapped.Tags.size(); ++k) {
        TCappedStartTag tag = ACapped.Tags[k];
        result.Html += QByteArrayView(ACapped.Html).sliced(copied, tag.Start - copied);
        const qsizetype start = result.Html.size();
        result.Html += ARestore[k] ? QByteArrayView(AHtml).sliced(tag.SourceStart, tag.SourceEnd - tag.SourceStart)
                                   : QByteArrayView(ACapped.Html).sliced(tag.Start, tag.End - tag.Start);
        copied = tag.End;
        tag.NameEnd += start - tag.Start;
        tag.Start = start;
        tag.End = result.Html.size();
        result.Tags.push_back(std::move(tag));
    }
    result.Html += QByteArrayView(ACapped.Html).sliced(copied);
    return result;
}

// The parser compares each attribute of a start tag with every one before it: the comparisons
// for the tags that lost attributes, were they read whole, that are spent on a reading of the
// HTML as it came (some tenths of a second).
constexpr qint64 MaxWholeTagsCost = qint64(1) << 24;

// The capped tags that the parser did not read as start tags (ARead) stood in a comment, a
// script's text or the like, where their attributes were text of another kind: they get them
// back. Where all capped tags are small enough, the HTML is read as it came. Else only the
// unread ones get theirs back, few and small enough and none of them able to change what the
// parser reads around it, and the parser must read the others as before; failing that, no tree.
TParsedHtml ParseWithUnreadTagsRestored(const QByteArray &AHtml, const TCappedHtml &ACapped,
                                        const std::vector<bool> &ARead)
{
    qint64 wholeCost = 0;
    qint64 unreadCost = 0;
    bool inert = true;
    for (size_t k = 0; k < ACapped.Tags.size(); ++k) {
        const TCappedStartTag &tag = ACapped.Tags[k];
        const qint64 cost = qint64(tag.SourceCount) * tag.SourceCount;
        wholeCost += cost;
        if (!ARead[k]) {
            unreadCost += cost;
            inert = inert && HasInertAttributes(AHtml, tag);
        }
    }
    if (wholeCost <= MaxWholeTagsCost)
        return ParseHtml(AHtml, {});
    if (unreadCost > MaxWholeTagsCost || !inert)
        return {};
    std::vector<bool> restore(ARead.size());
    std::transform(ARead.cbegin(), ARead.cend(), restore.begin(), [](bool AWasRead) { return !AWasRead; });
    const TRestoredHtml restored = RestoreTags(AHtml, ACapped, restore);
    TParsedHtml parsed = ParseHtml(restored.Html, restored.Tags, &restored.Restored);
    if (!parsed.EveryCappedTagRead)
        return {};
    return parsed;
}

// The HTML read into a tree, with start tags cut down where the parser reads them as before.
// A parser that gave up before the end (a NUL stops it) would leave the rest out, as would
// tags whose reading cannot be told: no tree then. One that ran out of memory throws
// std::bad_alloc.
TParsedHtml ReadHtml(const QString &AHtml)
{
    const QByteArray input = AHtml.toUtf8();
    const TCappedHtml capped = CapStartTagAttributes(input, MaxReadAttributes, ReadAttributeNames());
    TParsedHtml parsed = ParseHtml(capped.Html, capped.Tags);
    if (!parsed.EveryCappedTagRead)
        parsed = ParseWithUnreadTagsRestored(input, capped, parsed.Read);
    if (parsed.StoppedEarly)
        parsed.Doc.reset();
    return parsed;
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
    return ReplaceXmlForbiddenChars(AText, {});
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
    // A character that XML forbids stands as U+FFFD, so that none joins what stands around it
    // into mark-up (a lone surrogate would reach the converter as "?").
    const QString text = ReplaceXmlForbiddenChars(AText, u"\uFFFD");
    switch (ADialect) {
    case TMarkdownDialect::DaringFireball: return DiscountToHtml(text);
    case TMarkdownDialect::CommonMark: return CommonMarkToHtml(text);
    case TMarkdownDialect::None: break;
    }
    return {};
}

namespace {

// The text as Discount gets it (MarkdownToHtml), through the guard.
TDiscountGuarded ClassicInput(const QString &AText)
{
    return GuardForDiscount(ReplaceXmlForbiddenChars(AText, u"\uFFFD").toUtf8());
}

// Why Discount is not given the prepared text: its search for the ends of HTML blocks would
// take too long. Empty when it converts.
QString HtmlBlockRefusal(const QByteArray &AGuardedText)
{
    const TDiscountHtmlBlockScan scan = DiscountHtmlBlockScan(AGuardedText);
    if (scan.Nanoseconds <= MaxHtmlBlockNanoseconds)
        return {};
    if (scan.Unclosed > 0 && scan.SplitNanoseconds < scan.Nanoseconds / 2)
        return QStringLiteral("Not converted: %1 lines open an HTML block (<div>, <p>, <!--, ...) that nothing "
                              "closes, which takes the classic dialect too long. Close them or choose CommonMark.")
            .arg(FormatThousands(scan.Unclosed));
    return QStringLiteral("Not converted: a line holds so many HTML blocks that the classic dialect takes too long. "
                          "Put them on lines of their own or choose CommonMark.");
}

} // namespace

QString MarkdownRefusal(const QString &AText, TMarkdownDialect ADialect)
{
    if (ADialect != TMarkdownDialect::DaringFireball)
        return {};
    return HtmlBlockRefusal(ClassicInput(AText).Text);
}

QByteArray HtmlAsParsed(const QString &AHtml)
{
    const TParsedHtml parsed = ReadHtml(AHtml);
    return parsed.Doc ? parsed.Html : QByteArray();
}

QString HtmlToEnmlBody(const QString &AHtml)
{
    if (AHtml.trimmed().isEmpty())
        return {};
    const TParsedHtml parsed = ReadHtml(AHtml);
    // Every word as plain text is the better note than part of them.
    if (!parsed.Doc)
        return PlainTextToEnmlBody(AHtml);
    // html, head and body are not ENML: their content is.
    return TEnmlWriter().Write(reinterpret_cast<const xmlNode *>(parsed.Doc.get()));
}

QString ContentToEnmlBody(const QString &AText, TMarkdownDialect ADialect)
{
    if (ADialect == TMarkdownDialect::None)
        return PlainTextToEnmlBody(AText);
    return HtmlToEnmlBody(MarkdownToHtml(AText, ADialect));
}

QString ContentToEnmlBody(const QString &AText, TMarkdownDialect ADialect, QString &ARefusal)
{
    ARefusal.clear();
    if (ADialect != TMarkdownDialect::DaringFireball)
        return ContentToEnmlBody(AText, ADialect);
    // One pass of the guard serves the estimate and Discount.
    const TDiscountGuarded guarded = ClassicInput(AText);
    ARefusal = HtmlBlockRefusal(guarded.Text);
    if (!ARefusal.isEmpty())
        return {};
    return HtmlToEnmlBody(QString::fromUtf8(ClassicDiscountHtml(guarded)));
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
