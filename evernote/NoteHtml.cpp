#include "NoteHtml.h"

#include "JsonMapping.h"
#include "JsonRecords.h"
#include "foundation/CommonLib.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// Elements dropped with everything inside them. Besides the ones that run code or
// embed other documents, these are the elements whose content a browser does not read
// as mark-up (so a tag hidden inside them could come alive) and those that change how
// the page resolves addresses. ENML allows none of them.
const QSet<QString> &DroppedElements()
{
    static const QSet<QString> names = {
        QStringLiteral("script"),   QStringLiteral("iframe"),   QStringLiteral("frame"),
        QStringLiteral("frameset"), QStringLiteral("object"),   QStringLiteral("embed"),
        QStringLiteral("applet"),   QStringLiteral("param"),    QStringLiteral("base"),
        QStringLiteral("meta"),     QStringLiteral("link"),     QStringLiteral("style"),
        QStringLiteral("title"),    QStringLiteral("textarea"), QStringLiteral("xmp"),
        QStringLiteral("noscript"), QStringLiteral("noembed"),  QStringLiteral("noframes"),
        QStringLiteral("plaintext"), QStringLiteral("template"), QStringLiteral("svg"),
        QStringLiteral("math"),
    };
    return names;
}

QString EscapeText(const QString &AText)
{
    return AText.toHtmlEscaped();
}

// The address an attribute value leads to, as a browser reads it: character
// references decoded, blanks and control characters gone, lower case.
QString NormalisedAddress(const QString &AValue)
{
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

    QString compact;
    compact.reserve(decoded.size());
    for (const QChar c : decoded)
        if (c.unicode() > 0x20 && c.unicode() != 0xA0 && !c.isSpace())
            compact += c;
    return compact.toLower();
}

bool IsScriptAddress(const QString &AValue)
{
    const QString address = NormalisedAddress(AValue);
    const qsizetype colon = address.indexOf(u':');
    if (colon < 0)
        return false;
    const QString scheme = address.left(colon);
    // A reference the decoding did not know, in front of the first colon, could hide a
    // scheme: such a value is not kept.
    if (scheme.contains(u'&'))
        return true;
    return scheme.endsWith(QStringLiteral("javascript")) || scheme.endsWith(QStringLiteral("vbscript")) ||
           scheme.endsWith(QStringLiteral("livescript"));
}

QString Unquoted(const QString &AValue)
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
// where its attribute list goes on, so the outcome of every such position is kept:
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
    static constexpr qsizetype Unknown = -2, Fails = -1;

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
    // positions are found once per text, when the first quoted value is read.
    qsizetype NextQuote(QChar AQuote, qsizetype APos)
    {
        if (FNextDouble.empty()) {
            const qsizetype n = FText.size();
            FNextDouble.resize(n + 1, qint32(n));
            FNextSingle.resize(n + 1, qint32(n));
            for (qsizetype i = n - 1; i >= 0; --i) {
                FNextDouble[i] = FText[i] == u'"' ? qint32(i) : FNextDouble[i + 1];
                FNextSingle[i] = FText[i] == u'\'' ? qint32(i) : FNextSingle[i + 1];
            }
        }
        return (AQuote == u'"' ? FNextDouble : FNextSingle)[APos];
    }

    // The position after the ">" that ends the attribute list going on at APos, or Fails.
    qsizetype ResolveEnd(qsizetype APos)
    {
        if (FEnd.empty())
            FEnd.assign(FText.size(), qint32(Unknown));
        std::vector<qsizetype> visited;
        qsizetype i = APos, result = Fails;
        for (;;) {
            if (i < FText.size() && FEnd[i] != Unknown) {
                result = FEnd[i];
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
        for (const qsizetype v : visited)
            if (v < FText.size())
                FEnd[v] = qint32(result);
        return result;
    }

    QStringView FText;
    // Positions fit 32 bits: a body comes in a service answer of at most 200 MiB.
    std::vector<qint32> FEnd, FNextDouble, FNextSingle;
    qsizetype FClosedAt = Fails;
    bool FClosedSelf = false;
};

// The start tag rebuilt without the attributes that could run code; the original text
// when every attribute stays.
QString CleanStartTag(QStringView ABody, qsizetype AStart, qsizetype ANameEnd,
                      const std::vector<TAttributeSpan> &AAttributes, bool ASelfClosing, qsizetype AEnd)
{
    QString kept;
    bool dropped = false;
    for (const TAttributeSpan &a : AAttributes) {
        const QString name = ABody.mid(a.NameStart, a.NameEnd - a.NameStart).toString().toLower();
        const QString value = ABody.mid(a.ValueStart, a.ValueEnd - a.ValueStart).toString();
        if (name.startsWith(QStringLiteral("on")) || IsScriptAddress(Unquoted(value))) {
            dropped = true;
            continue;
        }
        kept += ABody.mid(a.Start, a.End - a.Start);
    }
    if (!dropped)
        return ABody.mid(AStart, AEnd - AStart).toString();
    return ABody.mid(AStart, ANameEnd - AStart).toString() + kept +
           (ASelfClosing ? QStringLiteral("/>") : QStringLiteral(">"));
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

QString ExtractEnmlBody(const QString &AContent)
{
    const qsizetype at = AContent.indexOf(QStringLiteral("<en-note"));
    // The element's start tag ends at the next ">"; without one there is no element.
    const qsizetype close = at < 0 ? -1 : AContent.indexOf(u'>', at + 8);
    if (close < 0)
        return AContent;
    const qsizetype bodyStart = close + 1;
    const qsizetype end = AContent.indexOf(QStringLiteral("</en-note>"));
    if (end < 0)
        return {};
    // A "</en-note>" in front of the element itself leaves nothing between them.
    if (end < bodyStart)
        return {};
    return AContent.mid(bodyStart, end - bodyStart);
}

QString SanitizeEnmlBody(const QString &ABody)
{
    const QStringView body(ABody);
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

        if (rest.startsWith(u"<!--")) {
            const qsizetype close = ABody.indexOf(QStringLiteral("-->"), i + 4);
            i = close < 0 ? n : close + 3;
            continue;
        }
        if (rest.startsWith(u"<![CDATA[")) {
            const qsizetype close = ABody.indexOf(QStringLiteral("]]>"), i + 9);
            const qsizetype end = close < 0 ? n : close;
            out += EscapeText(ABody.mid(i + 9, end - i - 9));
            i = close < 0 ? n : close + 3;
            continue;
        }
        if (rest.startsWith(u"<!") || rest.startsWith(u"<?")) {
            const qsizetype close = ABody.indexOf(u'>', i);
            i = close < 0 ? n : close + 1;
            continue;
        }
        qsizetype nameEnd = 0, end = 0;
        if (reader.EndTag(i, nameEnd, end)) {
            if (!DroppedElements().contains(body.mid(i + 2, nameEnd - i - 2).toString().toLower()))
                out += body.mid(i, end - i);
            i = end;
            continue;
        }
        bool selfClosing = false;
        if (reader.StartTag(i, nameEnd, attributes, selfClosing, end)) {
            const QStringView name = body.mid(i + 1, nameEnd - i - 1);
            if (DroppedElements().contains(name.toString().toLower())) {
                // Everything up to the element's first end tag goes; what follows is
                // scanned again, so a nested element of the same name gains nothing.
                i = selfClosing ? end : SkipPastEndTag(reader, body, name, end);
                continue;
            }
            out += CleanStartTag(body, i, nameEnd, attributes, selfClosing, end);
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
