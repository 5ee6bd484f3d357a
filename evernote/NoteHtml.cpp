#include "NoteHtml.h"

#include "JsonMapping.h"
#include "JsonRecords.h"
#include "foundation/CommonLib.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

// Elements dropped with everything inside them. Besides the ones that run code or
// embed other documents, these are the elements whose content a browser does not read
// as mark-up (so a tag hidden inside them could come alive) and those that change how
// the page resolves addresses. ENML allows none of them.
bool IsDroppedElement(QStringView AName)
{
    static constexpr QStringView names[] = {
        u"script",   u"iframe",   u"frame",     u"frameset", u"object", u"embed",    u"applet", u"param",
        u"base",     u"meta",     u"link",      u"style",    u"title",  u"textarea", u"xmp",    u"noscript",
        u"noembed",  u"noframes", u"plaintext", u"template", u"svg",    u"math",
    };
    return std::any_of(std::begin(names), std::end(names), [&](QStringView ADropped) {
        return AName.size() == ADropped.size() && AName.compare(ADropped, Qt::CaseInsensitive) == 0;
    });
}

QString EscapeText(const QString &AText)
{
    return AText.toHtmlEscaped();
}

// The value with its character references decoded as a browser decodes them; an
// unknown reference stays as written.
QString DecodedReferences(const QString &AValue)
{
    // Most values hold no reference at all: nothing to decode.
    if (!AValue.contains(u'&'))
        return AValue;
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[A-Za-z]+);?"));
    QString decoded;
    qsizetype last = 0;
    auto it = reference.globalMatch(AValue);
    while (it.hasNext()) {
        const auto m = it.next();
        decoded += AValue.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString name = m.captured(1);
        char32_t code = 0;
        bool ok = false;
        if (name.startsWith(u"#x", Qt::CaseInsensitive))
            code = name.mid(2).toUInt(&ok, 16);
        else if (name.startsWith(u'#'))
            code = name.mid(1).toUInt(&ok, 10);
        else {
            static const QHash<QString, QChar> named = {
                {QStringLiteral("colon"), u':'},  {QStringLiteral("tab"), u'\t'},
                {QStringLiteral("newline"), u'\n'}, {QStringLiteral("nbsp"), QChar(0xA0)},
                {QStringLiteral("amp"), u'&'},    {QStringLiteral("lt"), u'<'},
                {QStringLiteral("gt"), u'>'},     {QStringLiteral("quot"), u'"'},
                {QStringLiteral("apos"), u'\''},
            };
            const auto found = named.find(name.toLower());
            if (found != named.end()) {
                decoded += *found;
                continue;
            }
            // An unknown reference stays as written; it makes the address suspect below.
            decoded += m.captured(0);
            continue;
        }
        if (ok && code > 0 && code <= 0x10FFFF)
            decoded += QString::fromUcs4(&code, 1);
    }
    decoded += AValue.mid(last);
    return decoded;
}

// Whether an attribute value leads to script, read as a browser reads an address:
// character references decoded, blanks and control characters gone, any letter case.
bool IsScriptAddress(QStringView AValue)
{
    // A value without a colon and without references names no scheme. Without
    // references only what stands before the first colon is read, so a long address
    // costs no more than its scheme.
    const bool references = AValue.contains(u'&');
    qsizetype colon = AValue.indexOf(u':');
    if (colon < 0 && !references)
        return false;
    const QString decoded = references ? DecodedReferences(AValue.toString()) : AValue.left(colon).toString();
    colon = decoded.indexOf(u':');
    QString scheme;
    for (const QChar c : QStringView(decoded).left(colon < 0 ? decoded.size() : colon))
        if (c.unicode() > 0x20 && c.unicode() != 0xA0 && !c.isSpace())
            scheme += c.toLower();
    if (references && colon < 0)
        return false;
    // A reference the decoding did not know, in front of the first colon, could hide a
    // scheme: such a value is not kept.
    if (scheme.contains(u'&'))
        return true;
    return scheme.endsWith(u"javascript") || scheme.endsWith(u"vbscript") || scheme.endsWith(u"livescript");
}

QStringView Unquoted(QStringView AValue)
{
    if (AValue.size() >= 2 && (AValue.front() == u'"' || AValue.front() == u'\'') && AValue.back() == AValue.front())
        return AValue.mid(1, AValue.size() - 2);
    return AValue;
}

bool IsBlank(QChar AChar)
{
    // The blanks that separate a tag's parts, for a browser as for the patterns before.
    const char16_t c = AChar.unicode();
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

bool IsTagNameStart(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsTagNameChar(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return IsTagNameStart(AChar) || (c >= u'0' && c <= u'9') || c == u':' || c == u'_' || c == u'.' || c == u'-';
}

bool IsAttributeNameChar(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return !IsBlank(AChar) && c != u'"' && c != u'\'' && c != u'>' && c != u'/' && c != u'=';
}

bool IsUnquotedValueChar(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return !IsBlank(AChar) && c != u'"' && c != u'\'' && c != u'=' && c != u'<' && c != u'>' && c != u'`';
}

// One attribute of a start tag: its whole text (leading blanks included), its name and
// its value as written (quotes included, empty when it has none).
struct TAttributeSpan {
    qsizetype Start, End, NameStart, NameEnd, ValueStart, ValueEnd;
};

// Reads tags of a body in time linear in the body's length, whatever the body holds.
// Once a start tag's name is read, the rest of the tag depends only on the position
// where its attribute list goes on, so the positions from which no tag ends are kept:
// "<a <a <a ..." reads each position once, where a pattern match from every "<"
// would read to the end each time.
class TTagReader {
public:
    explicit TTagReader(QStringView AText) : FText(AText) {}

    // The end tag "</name>" (blanks allowed before ">") starting at APos: the name's span
    // and the position after ">"; false when there is none.
    bool EndTag(qsizetype APos, qsizetype &ANameEnd, qsizetype &AEnd) const
    {
        const qsizetype n = FText.size();
        if (APos + 2 >= n || FText[APos] != u'<' || FText[APos + 1] != u'/' || !IsTagNameStart(FText[APos + 2]))
            return false;
        qsizetype i = APos + 3;
        while (i < n && IsTagNameChar(FText[i]))
            ++i;
        ANameEnd = i;
        while (i < n && IsBlank(FText[i]))
            ++i;
        if (i >= n || FText[i] != u'>')
            return false;
        AEnd = i + 1;
        return true;
    }

    // The start tag at APos: its name's end, its attributes, whether it closes itself
    // and the position after ">"; false when the text there is not a whole start tag.
    bool StartTag(qsizetype APos, qsizetype &ANameEnd, std::vector<TAttributeSpan> &AAttributes, bool &ASelfClosing,
                  qsizetype &AEnd)
    {
        const qsizetype n = FText.size();
        if (APos + 1 >= n || FText[APos] != u'<' || !IsTagNameStart(FText[APos + 1]))
            return false;
        qsizetype i = APos + 2;
        while (i < n && IsTagNameChar(FText[i]))
            ++i;
        ANameEnd = i;
        const qsizetype end = ResolveEnd(i);
        if (end < 0)
            return false;
        // The tag is known to be whole: read its attributes once more, now only its own text.
        AAttributes.clear();
        for (;;) {
            TAttributeSpan attribute{};
            const qsizetype next = Step(i, &attribute);
            if (next < 0)
                break;
            AAttributes.push_back(attribute);
            i = next;
        }
        AEnd = end;
        ASelfClosing = FClosedSelf;
        return true;
    }

private:
    static constexpr qsizetype Fails = -1;

    // From a position inside an attribute list: the position after the next attribute
    // (filling AAttribute); -1 when the list ends here, FClosedAt then telling where the
    // tag ends (Fails when it is no tag) and FClosedSelf whether it ended with "/>".
    qsizetype Step(qsizetype APos, TAttributeSpan *AAttribute)
    {
        const qsizetype n = FText.size();
        qsizetype i = APos;
        while (i < n && IsBlank(FText[i]))
            ++i;
        FClosedAt = Fails;
        FClosedSelf = false;
        if (i >= n)
            return -1;
        if (FText[i] == u'>') {
            FClosedAt = i + 1;
            return -1;
        }
        if (FText[i] == u'/') {
            if (i + 1 < n && FText[i + 1] == u'>') {
                FClosedAt = i + 2;
                FClosedSelf = true;
            }
            return -1;
        }
        // Another attribute needs a blank in front of it.
        if (i == APos || !IsAttributeNameChar(FText[i]))
            return -1;
        const qsizetype nameStart = i;
        while (i < n && IsAttributeNameChar(FText[i]))
            ++i;
        const qsizetype nameEnd = i;
        qsizetype valueStart = i, valueEnd = i, after = i;
        qsizetype k = i;
        while (k < n && IsBlank(FText[k]))
            ++k;
        if (k < n && FText[k] == u'=') {
            ++k;
            while (k < n && IsBlank(FText[k]))
                ++k;
            if (k >= n)
                return -1;
            valueStart = k;
            if (FText[k] == u'"' || FText[k] == u'\'') {
                const qsizetype close = NextQuote(FText[k], k + 1);
                if (close >= n)
                    return -1;
                valueEnd = close + 1;
            } else {
                while (k < n && IsUnquotedValueChar(FText[k]))
                    ++k;
                if (k == valueStart)
                    return -1;
                valueEnd = k;
            }
            after = valueEnd;
        }
        if (AAttribute)
            *AAttribute = {APos, after, nameStart, nameEnd, valueStart, valueEnd};
        return after;
    }

    // The next quote of the kind at or after APos (the text's size when none). The
    // quotes' positions are listed once per text, when the first quoted value is read.
    qsizetype NextQuote(QChar AQuote, qsizetype APos)
    {
        if (!FQuotesListed) {
            FQuotesListed = true;
            for (qsizetype i = 0; i < FText.size(); ++i) {
                if (FText[i] == u'"')
                    FDoubleQuotes.push_back(qint32(i));
                else if (FText[i] == u'\'')
                    FSingleQuotes.push_back(qint32(i));
            }
        }
        const std::vector<qint32> &quotes = AQuote == u'"' ? FDoubleQuotes : FSingleQuotes;
        const auto it = std::lower_bound(quotes.begin(), quotes.end(), qint32(APos));
        return it == quotes.end() ? FText.size() : *it;
    }

    // The position after the ">" that ends the attribute list going on at APos, or Fails.
    // Only failures are kept: after a whole tag the reader goes on behind it, so no later
    // tag starts inside it, while after a failure it goes on one character later.
    qsizetype ResolveEnd(qsizetype APos)
    {
        std::vector<qsizetype> visited;
        qsizetype i = APos, result = Fails;
        for (;;) {
            if (i < qsizetype(FFails.size()) && FFails[i]) {
                result = Fails;
                break;
            }
            visited.push_back(i);
            const qsizetype next = Step(i, nullptr);
            if (next < 0) {
                result = FClosedAt;
                break;
            }
            i = next;
        }
        if (result == Fails) {
            if (FFails.empty())
                FFails.resize(FText.size() + 1, false);
            for (const qsizetype v : visited)
                FFails[v] = true;
        }
        return result;
    }

    QStringView FText;
    std::vector<bool> FFails;
    // Positions fit 32 bits: a body comes in a service answer of at most 200 MiB.
    std::vector<qint32> FDoubleQuotes, FSingleQuotes;
    bool FQuotesListed = false;
    qsizetype FClosedAt = Fails;
    bool FClosedSelf = false;
};

// Appends the start tag, rebuilt without the attributes that could run code when it
// has any; most tags are copied as they stand.
void AppendCleanStartTag(QString &AOut, QStringView ABody, qsizetype AStart, qsizetype ANameEnd,
                         const std::vector<TAttributeSpan> &AAttributes, bool ASelfClosing, qsizetype AEnd)
{
    const auto dangerous = [&](const TAttributeSpan &a) {
        const QStringView name = ABody.mid(a.NameStart, a.NameEnd - a.NameStart);
        const QStringView value = ABody.mid(a.ValueStart, a.ValueEnd - a.ValueStart);
        if (name.startsWith(u"on", Qt::CaseInsensitive))
            return true;
        return IsScriptAddress(Unquoted(value));
    };
    if (std::none_of(AAttributes.begin(), AAttributes.end(), dangerous)) {
        AOut += ABody.mid(AStart, AEnd - AStart);
        return;
    }
    AOut += ABody.mid(AStart, ANameEnd - AStart);
    for (const TAttributeSpan &a : AAttributes)
        if (!dangerous(a))
            AOut += ABody.mid(a.Start, a.End - a.Start);
    AOut += ASelfClosing ? QStringView(u"/>") : QStringView(u">");
}

// The position after the first end tag of the element AName (any letter case) at or
// after APos; the text's end when there is none.
qsizetype SkipPastEndTag(const TTagReader &AReader, QStringView ABody, QStringView AName, qsizetype APos)
{
    qsizetype i = APos;
    for (;;) {
        const qsizetype at = ABody.indexOf(u"</", i);
        if (at < 0)
            return ABody.size();
        qsizetype nameEnd = 0, end = 0;
        if (AReader.EndTag(at, nameEnd, end) &&
            ABody.mid(at + 2, nameEnd - at - 2).compare(AName, Qt::CaseInsensitive) == 0)
            return end;
        i = at + 2;
    }
}

} // namespace

QList<TEnMediaRef> ScanEnMedia(const QString &AContent)
{
    static const QRegularExpression hash(QStringLiteral("hash=\"([^\"]+)\""));
    static const QRegularExpression type(QStringLiteral("type=\"([^\"]+)\""));
    const QStringView content(AContent);
    QList<TEnMediaRef> refs;
    QSet<QString> seen;
    qsizetype i = 0;
    for (;;) {
        const qsizetype at = content.indexOf(u"<en-media", i);
        if (at < 0)
            break;
        const qsizetype from = at + 9;
        if (from >= content.size() || !IsBlank(content[from])) {
            i = from;
            continue;
        }
        // The element ends at the next ">"; without one no later element ends either.
        const qsizetype close = content.indexOf(u'>', from + 1);
        if (close < 0)
            break;
        qsizetype last = close;
        if (last - 1 > from + 1 && content[last - 1] == u'/')
            --last;
        i = close + 1;
        if (last <= from + 1)
            continue;
        // The attributes are a few dozen characters: matching there is cheap.
        const QString attributes = content.mid(from + 1, last - from - 1).toString();
        const auto h = hash.match(attributes);
        const auto t = type.match(attributes);
        if (!h.hasMatch() || !t.hasMatch() || !IsHashText(h.captured(1)))
            continue;
        if (seen.contains(h.captured(1)))
            continue;
        seen.insert(h.captured(1));
        refs.append({h.captured(1), t.captured(1)});
    }
    return refs;
}

QStringView ExtractEnmlBody(QStringView AContent)
{
    const qsizetype at = AContent.indexOf(u"<en-note");
    // The element's start tag ends at the next ">"; without one there is no element.
    const qsizetype close = at < 0 ? -1 : AContent.indexOf(u'>', at + 8);
    if (close < 0)
        return AContent;
    const qsizetype bodyStart = close + 1;
    const qsizetype end = AContent.indexOf(u"</en-note>");
    // A "</en-note>" in front of the element itself leaves nothing between them.
    if (end < 0 || end < bodyStart)
        return {};
    return AContent.mid(bodyStart, end - bodyStart);
}

QString SanitizeEnmlBody(QStringView ABody)
{
    const QStringView body = ABody;
    TTagReader reader(body);
    std::vector<TAttributeSpan> attributes;
    QString out;
    out.reserve(ABody.size());
    qsizetype i = 0;
    const qsizetype n = ABody.size();
    while (i < n) {
        const qsizetype lt = ABody.indexOf(u'<', i);
        if (lt < 0) {
            out += body.mid(i);
            break;
        }
        out += body.mid(i, lt - i);
        i = lt;
        const QStringView rest = body.mid(i);

        const bool declaration = rest.size() > 1 && (rest[1] == u'!' || rest[1] == u'?');
        if (declaration && rest.startsWith(u"<!--")) {
            const qsizetype close = ABody.indexOf(u"-->", i + 4);
            i = close < 0 ? n : close + 3;
            continue;
        }
        if (declaration && rest.startsWith(u"<![CDATA[")) {
            const qsizetype close = ABody.indexOf(u"]]>", i + 9);
            const qsizetype end = close < 0 ? n : close;
            out += EscapeText(ABody.mid(i + 9, end - i - 9).toString());
            i = close < 0 ? n : close + 3;
            continue;
        }
        if (declaration) {
            const qsizetype close = ABody.indexOf(u'>', i);
            i = close < 0 ? n : close + 1;
            continue;
        }
        qsizetype nameEnd = 0, end = 0;
        if (reader.EndTag(i, nameEnd, end)) {
            if (!IsDroppedElement(body.mid(i + 2, nameEnd - i - 2)))
                out += body.mid(i, end - i);
            i = end;
            continue;
        }
        bool selfClosing = false;
        if (reader.StartTag(i, nameEnd, attributes, selfClosing, end)) {
            const QStringView name = body.mid(i + 1, nameEnd - i - 1);
            if (IsDroppedElement(name)) {
                // Everything up to the element's first end tag goes; what follows is
                // scanned again, so a nested element of the same name gains nothing.
                i = selfClosing ? end : SkipPastEndTag(reader, body, name, end);
                continue;
            }
            AppendCleanStartTag(out, body, i, nameEnd, attributes, selfClosing, end);
            i = end;
            continue;
        }
        out += QStringLiteral("&lt;");
        ++i;
    }
    return out;
}

bool IsHashText(const QString &AText)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{32}$"));
    return hex.match(AText).hasMatch();
}

QString NoteScriptText()
{
    return QStringLiteral("<script type=\"text/javascript\" src=\"note.js\"></script>"
                          "<script type=\"text/javascript\" src=\"../../../sorvanel.js\"></script>");
}

QString BuiltInNoteTemplate()
{
    return QStringLiteral("<html><head><title></title>%SCRIPT%%CRYPTOJS%</head><body>%BODY%</body></html>");
}

QString RenderNoteHtml(const QString &ATemplate, const QString &ABody)
{
    static const QRegularExpression placeholder(QStringLiteral("%(SCRIPT|BODY|CRYPTOJS)%"));
    QString page;
    page.reserve(ATemplate.size() + ABody.size() + 200);
    qsizetype last = 0;
    auto it = placeholder.globalMatch(ATemplate);
    while (it.hasNext()) {
        const auto m = it.next();
        page += QStringView(ATemplate).mid(last, m.capturedStart() - last);
        const QStringView name = m.capturedView(1);
        if (name == u"SCRIPT")
            page += NoteScriptText();
        else if (name == u"BODY")
            page += ABody;
        last = m.capturedEnd();
    }
    page += QStringView(ATemplate).mid(last);
    return page;
}

QString NoteJsText(const QString &AJsonText)
{
    QString text = AJsonText;
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\'', QStringLiteral("\\'"));
    return QStringLiteral("const note = JSON.parse('") + text + QStringLiteral("');");
}

QString RelativeFolderPath(const QString &AFromDir, const QString &AToDir)
{
    const QStringList from = QDir::cleanPath(AFromDir).split(u'/', Qt::SkipEmptyParts);
    const QStringList to = QDir::cleanPath(AToDir).split(u'/', Qt::SkipEmptyParts);
    qsizetype common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common])
        ++common;
    QString path;
    for (qsizetype k = common; k < from.size(); ++k)
        path += QStringLiteral("../");
    for (qsizetype k = common; k < to.size(); ++k)
        path += to[k] + u'/';
    return path;
}

qint32 ReadEvernoteCacheMetaUsn(const QString &AMetaPath)
{
    QString text;
    if (!LoadTextFromFile(AMetaPath, text))
        return -1;
    TJsonEvernoteResourceAttribute meta;
    if (!RecordFromJsonText(text, meta))
        return -1;
    QString etag = meta.etag;
    if (etag.size() >= 2 && etag.front() == u'"' && etag.back() == u'"')
        etag = etag.mid(1, etag.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    bool ok = false;
    const qint32 usn = etag.toInt(&ok);
    return ok ? usn : -1;
}
