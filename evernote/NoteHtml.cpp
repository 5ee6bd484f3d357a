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

// The start tag rebuilt without the attributes that could run code; the original text
// when every attribute stays.
QString CleanStartTag(const QString &ATagText, const QString &AName, const QString &AAttributes, bool ASelfClosing)
{
    static const QRegularExpression attribute(
        QStringLiteral("\\s+([^\\s\"'>/=]+)(?:\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s\"'=<>`]+))?"));
    QString kept;
    bool dropped = false;
    auto it = attribute.globalMatch(AAttributes);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString name = m.captured(1).toLower();
        if (name.startsWith(QStringLiteral("on")) || IsScriptAddress(Unquoted(m.captured(2)))) {
            dropped = true;
            continue;
        }
        kept += m.captured(0);
    }
    if (!dropped)
        return ATagText;
    return u'<' + AName + kept + (ASelfClosing ? QStringLiteral("/>") : QStringLiteral(">"));
}

} // namespace

QList<TEnMediaRef> ScanEnMedia(const QString &AContent)
{
    static const QRegularExpression element(QStringLiteral("<en-media\\s([^>]+?)(>|\\/>)(<\\/en-media>)?"));
    static const QRegularExpression hash(QStringLiteral("hash=\"([^\"]+)\""));
    static const QRegularExpression type(QStringLiteral("type=\"([^\"]+)\""));
    QList<TEnMediaRef> refs;
    auto it = element.globalMatch(AContent);
    while (it.hasNext()) {
        const QString attributes = it.next().captured(1);
        const auto h = hash.match(attributes);
        const auto t = type.match(attributes);
        if (!h.hasMatch() || !t.hasMatch() || !IsHashText(h.captured(1)))
            continue;
        const TEnMediaRef ref{h.captured(1), t.captured(1)};
        const bool seen = std::any_of(refs.cbegin(), refs.cend(), [&](const TEnMediaRef &r) { return r.Hash == ref.Hash; });
        if (!seen)
            refs.append(ref);
    }
    return refs;
}

QString ExtractEnmlBody(const QString &AContent)
{
    static const QRegularExpression noteStart(QStringLiteral("<en-note[^>]*>"));
    const auto m = noteStart.match(AContent);
    if (!m.hasMatch())
        return AContent;
    const qsizetype end = AContent.indexOf(QStringLiteral("</en-note>"));
    if (end < 0)
        return {};
    // A "</en-note>" in front of the element itself leaves nothing between them.
    if (end < m.capturedEnd())
        return {};
    return AContent.mid(m.capturedEnd(), end - m.capturedEnd());
}

QString SanitizeEnmlBody(const QString &ABody)
{
    static const QRegularExpression endTag(QStringLiteral("</([A-Za-z][A-Za-z0-9:_.\\-]*)\\s*>"));
    static const QRegularExpression startTag(QStringLiteral(
        "<([A-Za-z][A-Za-z0-9:_.\\-]*)((?:\\s+[^\\s\"'>/=]+(?:\\s*=\\s*(?:\"[^\"]*\"|'[^']*'|[^\\s\"'=<>`]+))?)*)"
        "\\s*(/?)>"));
    const auto options = QRegularExpression::AnchorAtOffsetMatchOption;

    QString out;
    out.reserve(ABody.size());
    qsizetype i = 0;
    const qsizetype n = ABody.size();
    while (i < n) {
        const qsizetype lt = ABody.indexOf(u'<', i);
        if (lt < 0) {
            out += QStringView(ABody).mid(i);
            break;
        }
        out += QStringView(ABody).mid(i, lt - i);
        i = lt;
        const QStringView rest = QStringView(ABody).mid(i);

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
        if (const auto m = endTag.match(ABody, i, QRegularExpression::NormalMatch, options); m.hasMatch()) {
            if (!DroppedElements().contains(m.captured(1).toLower()))
                out += m.captured(0);
            i = m.capturedEnd();
            continue;
        }
        if (const auto m = startTag.match(ABody, i, QRegularExpression::NormalMatch, options); m.hasMatch()) {
            const QString name = m.captured(1);
            const bool selfClosing = !m.captured(3).isEmpty();
            if (DroppedElements().contains(name.toLower())) {
                i = m.capturedEnd();
                if (!selfClosing) {
                    // Everything up to the element's first end tag goes; what follows is
                    // scanned again, so a nested element of the same name gains nothing.
                    const QRegularExpression close(QStringLiteral("</") + QRegularExpression::escape(name) +
                                                       QStringLiteral("\\s*>"),
                                                   QRegularExpression::CaseInsensitiveOption);
                    const auto c = close.match(ABody, i);
                    i = c.hasMatch() ? c.capturedEnd() : n;
                }
                continue;
            }
            out += CleanStartTag(m.captured(0), name, m.captured(2), selfClosing);
            i = m.capturedEnd();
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
