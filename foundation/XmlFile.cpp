/*
 * Keeps settings in a Qt DOM document tied to one file. Each value is a child element holding text
 * and a Type attribute that names its kind. A current node, moved by OpenNode along
 * slash-separated paths, is the parent for every call given a null parent. Every Write method goes
 * through WriteValueText or CreateNode, which set FModified. UpdateFile, or the destructor when
 * auto update is on, then writes the tree through Save with a declaration of its own. Numbers,
 * dates and times are written as texts in the user's locale, and ReadValue and WriteValue choose a
 * typed method by the QVariant's type.
 */
#include "XmlFile.h"

#include "CommonLib.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaType>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

namespace {

const QString TypeAttribute = QStringLiteral("Type");

struct TTypeName {
    TXMLNodeType Type;
    const char *Name;
};

// The names stored in the Type attribute. Both lookups below walk this table, and a name not in it
// reads as xdtUnknown.
const TTypeName TypeNames[] = {
    {TXMLNodeType::xdtUnknown, "unknown"},       {TXMLNodeType::xdtBinary, "binary"},
    {TXMLNodeType::xdtBool, "bool"},             {TXMLNodeType::xdtCurrency, "currency"},
    {TXMLNodeType::xdtDate, "date"},             {TXMLNodeType::xdtDateTime, "dateTime"},
    {TXMLNodeType::xdtExpandString, "expandString"}, {TXMLNodeType::xdtFloat, "float"},
    {TXMLNodeType::xdtInt64, "longint"},         {TXMLNodeType::xdtInteger, "int"},
    {TXMLNodeType::xdtString, "string"},         {TXMLNodeType::xdtTime, "time"},
    {TXMLNodeType::xdtLongword, "longword"},
};

// XML 1.0 names, without the full Unicode tables: letters of any script count.
bool IsXmlName(const QString &AName)
{
    // An empty name is refused, which also makes a path with "//" in it fail element creation.
    if (AName.isEmpty())
        return false;
    const QChar first = AName.front();
    if (!first.isLetter() && first != u'_' && first != u':')
        return false;
    for (const QChar c : AName) {
        if (c.isLetterOrNumber() || c.isMark() || c == u'_' || c == u':' || c == u'-' || c == u'.')
            continue;
        if (c == QChar(0xB7))
            continue;
        return false;
    }
    return true;
}

// Number texts follow the user's locale, like the rest of the program's displays,
// but without group separators, which would only get in the way of reading.
QLocale NumberLocale()
{
    // Decimal point and other number symbols come from the default locale, so the same value may
    // be written as "0.1" under one locale and "0,1" under another.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// Qt's short formats use two-digit years in many locales; the store keeps the century.
QString ShortDateFormat()
{
    // "dd/MM/yy" becomes "dd/MM/yyyy"; a format that already has "yyyy" is left alone.
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

// The long time format without its time-zone part, which cannot be read back reliably.
QString LongTimeFormat()
{
    // Each quote toggles the quoted state and is itself kept, so a literal 't' inside quotes
    // survives. "HH:mm:ss t" becomes "HH:mm:ss " and then, trimmed, "HH:mm:ss".
    const QString format = QLocale().timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        result += c;
    }
    return result.trimmed();
}

QString DateText(const QDate &ADate)
{
    return QLocale().toString(ADate, ShortDateFormat());
}

QString TimeText(const QTime &ATime)
{
    return QLocale().toString(ATime, LongTimeFormat());
}

[[noreturn]] void ThrowConvert(const QString &AText, const char *AWhat)
{
    throw EXmlConvertError(QStringLiteral("'%1' is not a valid %2").arg(AText, QLatin1String(AWhat)).toStdString());
}

// Tries date plus time first, then the date alone at midnight. This matches WriteDateTime, which
// leaves the time out at midnight. Any other text throws EXmlConvertError.
QDateTime ParseDateTime(const QString &AText)
{
    const QLocale locale;
    const QString text = AText.trimmed();
    QDateTime result = locale.toDateTime(text, ShortDateFormat() + u' ' + LongTimeFormat());
    if (result.isValid())
        return result;
    const QDate date = locale.toDate(text, ShortDateFormat());
    if (date.isValid())
        return QDateTime(date, QTime(0, 0));
    ThrowConvert(AText, "date and time");
}

// Colours are stored as blue-green-red integers, the program's colour convention.
int ColorValue(const QColor &AColor)
{
    // An invalid colour is stored as black, 0. Pure red (255, 0, 0) gives 0x0000FF = 255.
    const QColor color = AColor.isValid() ? AColor : QColor(Qt::black);
    return (color.blue() << 16) | (color.green() << 8) | color.red();
}

QColor ColorFromValue(int AValue)
{
    return QColor(AValue & 0xFF, (AValue >> 8) & 0xFF, (AValue >> 16) & 0xFF);
}

// Walks the DOM tree recursively into the stream writer. The "xml" processing instruction is
// skipped because Save writes its own declaration; node kinds not handled here are dropped.
void WriteDomNode(QXmlStreamWriter &AWriter, const QDomNode &ANode)
{
    if (ANode.isElement()) {
        const QDomElement element = ANode.toElement();
        AWriter.writeStartElement(element.tagName());
        const QDomNamedNodeMap attributes = element.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            AWriter.writeAttribute(attribute.name(), attribute.value());
        }
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
            WriteDomNode(AWriter, child);
        AWriter.writeEndElement();
    } else if (ANode.isCDATASection()) {
        AWriter.writeCDATA(ANode.toCDATASection().data());
    } else if (ANode.isText()) {
        AWriter.writeCharacters(ANode.toText().data());
    } else if (ANode.isComment()) {
        AWriter.writeComment(ANode.toComment().data());
    } else if (ANode.isProcessingInstruction()) {
        const QDomProcessingInstruction instruction = ANode.toProcessingInstruction();
        if (instruction.target() != QLatin1String("xml"))
            AWriter.writeProcessingInstruction(instruction.target(), instruction.data());
    } else if (ANode.isEntityReference()) {
        AWriter.writeEntityReference(ANode.nodeName());
    }
}

} // namespace

QString XmlNodeTypeName(TXMLNodeType AType)
{
    for (const TTypeName &entry : TypeNames)
        if (entry.Type == AType)
            return QLatin1String(entry.Name);
    return QStringLiteral("unknown");
}

// Matching is exact and case-sensitive: "Int" is not "int" and reads as xdtUnknown.
TXMLNodeType XmlNodeTypeFromName(const QString &AName)
{
    for (const TTypeName &entry : TypeNames)
        if (AName == QLatin1String(entry.Name))
            return entry.Type;
    return TXMLNodeType::xdtUnknown;
}

// The store escapes on its own before the document escapes again when it saves, so
// stored files hold texts escaped twice; files written that way must keep reading.
QString XmlEscapeText(const QString &AText)
{
    QString text = AText;
    // '&' is replaced first so the entities added after it are not escaped again: "a<b" gives
    // "a&lt;b" and not "a&amp;lt;b".
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'"', QStringLiteral("&quot;"));
    return text;
}

QString XmlUnescapeText(const QString &AText)
{
    QString text = AText;
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""), Qt::CaseInsensitive);
    // "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" rather than "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
    return text;
}

QString XmlBinaryText(const QByteArray &AData)
{
    QString text;
    text.reserve(AData.size() * 3 + AData.size() / 8);
    for (qsizetype i = 0; i < AData.size(); ++i) {
        // Two hex digits a byte with commas between them, and a line break after every 16th byte
        // unless it is the last. Seventeen bytes give sixteen pairs, then ",\r\n", then the last
        // pair.
        text += QStringLiteral("%1").arg(static_cast<quint8>(AData[i]), 2, 16, QLatin1Char('0'));
        if (i + 1 < AData.size()) {
            text += u',';
            if ((i + 1) % 16 == 0)
                text += QStringLiteral("\r\n");
        }
    }
    return text;
}

TXMLIniFileTavro::TXMLIniFileTavro(const QString &AFileName)
    : FFileName(AFileName)
{
    // An existing file must parse and have a root element, or construction throws. A missing file,
    // or an empty name, starts a fresh document with a declaration and a "root" element. A named
    // one is written to disk at once, while an unnamed one stays in memory because UpdateFile
    // skips it.
    if (!AFileName.isEmpty() && QFileInfo::exists(AFileName)) {
        QFile file(AFileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EXmlFileError(file.errorString().toStdString());
        QString message;
        int line = 0;
        int column = 0;
        if (!FXML.setContent(&file, &message, &line, &column))
            throw EXmlFileError(QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column).toStdString());
        if (FXML.documentElement().isNull())
            throw EXmlFileError("the document has no root element");
    } else {
        FXML.appendChild(FXML.createProcessingInstruction(QStringLiteral("xml"),
                                                          QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
        FXML.appendChild(FXML.createElement(QStringLiteral("root")));
        if (!AFileName.isEmpty())
            Save();
    }
    // Every store starts at the root with location "/", the base for relative paths.
    FRootNode = FXML.documentElement();
    FCurrentNode = FRootNode;
    FCurrentLocationPath = QStringLiteral("/");
}

TXMLIniFileTavro::~TXMLIniFileTavro()
{
    if (!FAutoUpdate)
        return;
    try {
        UpdateFile();
    } catch (const std::exception &e) {
        // A destructor cannot hand the failure on; callers that must know call UpdateFile.
        qWarning("XML store %s not saved: %s", qUtf8Printable(FFileName), e.what());
    }
}

void TXMLIniFileTavro::Save() const
{
    // The declaration always names UTF-8, the only encoding the writer produces.
    QString version = QStringLiteral("1.0");
    const QDomNode first = FXML.firstChild();
    if (first.isProcessingInstruction() && first.toProcessingInstruction().target() == QLatin1String("xml")) {
        // Keeps only the version of an existing declaration; the encoding is always written as
        // utf-8.
        static const QRegularExpression versionPattern(QStringLiteral("version\\s*=\\s*[\"']([0-9.]+)[\"']"));
        const QRegularExpressionMatch match = versionPattern.match(first.toProcessingInstruction().data());
        if (match.hasMatch())
            version = match.captured(1);
    }
    QByteArray body;
    QXmlStreamWriter writer(&body);
    writer.setAutoFormatting(true);
    // A negative indent makes the writer indent with tabs.
    writer.setAutoFormattingIndent(-1);
    for (QDomNode node = FXML.firstChild(); !node.isNull(); node = node.nextSibling())
        WriteDomNode(writer, node);
    const QByteArray bytes =
        QStringLiteral("<?xml version=\"%1\" encoding=\"utf-8\"?>").arg(version).toUtf8() + body + '\n';
    QString error;
    // Save leaves FModified as it is; only UpdateFile clears it after a successful write.
    if (writer.hasError() || !ReplaceFileContent(FFileName, bytes, std::nullopt, &error))
        throw EXmlFileError(QStringLiteral("%1: %2").arg(FFileName, error).toStdString());
}

void TXMLIniFileTavro::UpdateFile()
{
    // Nothing to save, or no file: returns without writing.
    if (!FModified || FFileName.isEmpty())
        return;
    Save();
    FModified = false;
}

QDomElement TXMLIniFileTavro::Parent(const QDomElement &AParentNode) const
{
    return AParentNode.isNull() ? FCurrentNode : AParentNode;
}

QString TXMLIniFileTavro::ResolvePath(const QString &APath) const
{
    // A relative path is joined to the current location, and a trailing slash is always added:
    // location "/A/" and "B" give "/A/B/".
    QString path = APath.startsWith(u'/') ? APath : FCurrentLocationPath + APath;
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

QDomElement TXMLIniFileTavro::FindWalk(const QString &AResolvedPath) const
{
    // "/A/B/" splits into "", "A", "B", ""; the loop visits only the inner parts, and "/" alone
    // gives the root. An empty inner part, from "//", ends the walk with a null element. Each step
    // takes the first child of that name.
    const QStringList parts = AResolvedPath.split(u'/');
    QDomElement node = FRootNode;
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        node = parts[i].isEmpty() ? QDomElement() : node.firstChildElement(parts[i]);
        if (node.isNull())
            return {};
    }
    return node;
}

// Creates the missing elements of the path. A missing part that is not a valid XML name throws,
// and elements already created on the way stay in the tree.
QDomElement TXMLIniFileTavro::Walk(const QString &AResolvedPath, bool ACanCreate)
{
    if (!ACanCreate)
        return FindWalk(AResolvedPath);
    const QStringList parts = AResolvedPath.split(u'/');
    QDomElement node = FRootNode;
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        QDomElement child = parts[i].isEmpty() ? QDomElement() : node.firstChildElement(parts[i]);
        if (child.isNull()) {
            if (!IsXmlName(parts[i]))
                throw EXmlFileError(QStringLiteral("'%1' is not a valid element name").arg(parts[i]).toStdString());
            child = FXML.createElement(parts[i]);
            node.appendChild(child);
            FModified = true;
        }
        node = child;
    }
    return node;
}

// The current node and location change only when the walk succeeds; otherwise both stay as they
// were.
bool TXMLIniFileTavro::OpenNode(const QString &APath, bool ACanCreate)
{
    const QString path = ResolvePath(APath);
    const QDomElement node = Walk(path, ACanCreate);
    if (node.isNull())
        return false;
    FCurrentNode = node;
    FCurrentLocationPath = path;
    return true;
}

bool TXMLIniFileTavro::NodeExists(const QString &APath) const
{
    return !FindWalk(ResolvePath(APath)).isNull();
}

// Always appends, so a second call with the same name adds a second element. An invalid name gives
// a null element, not an exception.
QDomElement TXMLIniFileTavro::CreateNode(const QString &ATagName, const QDomElement &AParentNode)
{
    if (!IsXmlName(ATagName))
        return {};
    QDomElement element = FXML.createElement(ATagName);
    if (Parent(AParentNode).appendChild(element).isNull())
        return {};
    FModified = true;
    return element;
}

QDomElement TXMLIniFileTavro::CreateNodeOrExists(const QString &ATagName, const QDomElement &AParentNode)
{
    const QDomElement existing = ChildNodeByName(ATagName, AParentNode);
    return existing.isNull() ? CreateNode(ATagName, AParentNode) : existing;
}

QDomElement TXMLIniFileTavro::ChildNodeByName(const QString &ATagName, const QDomElement &AParentNode) const
{
    if (ATagName.isEmpty())
        return {};
    return Parent(AParentNode).firstChildElement(ATagName);
}

// Counts all child nodes, text included, so indexes are not limited to elements; an index out of
// range gives a null node.
QDomNode TXMLIniFileTavro::ChildNodes(int AIndex, const QDomElement &AParentNode) const
{
    return Parent(AParentNode).childNodes().item(AIndex);
}

int TXMLIniFileTavro::ChildNodesCount(const QDomElement &AParentNode) const
{
    return Parent(AParentNode).childNodes().count();
}

bool TXMLIniFileTavro::HasChildNodes(const QDomElement &AParentNode) const
{
    return Parent(AParentNode).hasChildNodes();
}

// Appends to the list without clearing it, and text children appear as "#text".
void TXMLIniFileTavro::GetNodeNames(QStringList &AStrings, const QDomElement &AParentNode) const
{
    for (QDomNode node = Parent(AParentNode).firstChild(); !node.isNull(); node = node.nextSibling())
        AStrings.append(node.nodeName());
}

// Removes only the first child of that name. A missing child counts as deleted and returns true.
bool TXMLIniFileTavro::DeleteNode(const QString &ATagName, const QDomElement &AParentNode)
{
    const QDomElement element = ChildNodeByName(ATagName, AParentNode);
    if (element.isNull())
        return true;
    if (Parent(AParentNode).removeChild(element).isNull())
        return false;
    FModified = true;
    return true;
}

// Unknown when the child is missing, has no Type attribute or names a type not in the table.
TXMLNodeType TXMLIniFileTavro::GetNodeType(const QString &ATagName, const QDomElement &AParentNode) const
{
    const QDomElement element = ChildNodeByName(ATagName, AParentNode);
    if (element.isNull())
        return TXMLNodeType::xdtUnknown;
    return XmlNodeTypeFromName(element.attribute(TypeAttribute));
}

bool TXMLIniFileTavro::ValueText(const QString &ATagName, const QDomElement &AParentNode, QString &AText) const
{
    const QDomElement element = ChildNodeByName(ATagName, AParentNode);
    if (element.isNull())
        return false;
    AText = element.text();
    return true;
}

void TXMLIniFileTavro::WriteValueText(const QString &ATagName, const QString &AText, TXMLNodeType AType,
                                      const QDomElement &AParentNode)
{
    QDomElement element = CreateNodeOrExists(ATagName, AParentNode);
    if (element.isNull())
        throw EXmlFileError(QStringLiteral("'%1' is not a valid element name").arg(ATagName).toStdString());
    // All old content goes first, so the element holds exactly the new value; an empty text leaves
    // it empty.
    while (!element.firstChild().isNull())
        element.removeChild(element.firstChild());
    // The parser drops text made only of white space, so such a value goes into a
    // CDATA section, which it keeps.
    if (!AText.isEmpty() && AText.trimmed().isEmpty())
        element.appendChild(FXML.createCDATASection(AText));
    else if (!AText.isEmpty())
        element.appendChild(FXML.createTextNode(AText));
    // The Type attribute is rewritten on every write, so a value keeps the kind of its last write.
    element.setAttribute(TypeAttribute, XmlNodeTypeName(AType));
    FModified = true;
}

QString TXMLIniFileTavro::ReadString(const QString &ATagName, const QString &ADefault, const QDomElement &AParentNode) const
{
    QString text;
    return ValueText(ATagName, AParentNode, text) ? XmlUnescapeText(text) : ADefault;
}

void TXMLIniFileTavro::WriteString(const QString &ATagName, const QString &AValue, const QDomElement &AParentNode)
{
    WriteValueText(ATagName, XmlEscapeText(AValue), TXMLNodeType::xdtString, AParentNode);
}

QString TXMLIniFileTavro::ReadExpandString(const QString &ATagName, const QString &ADefault,
                                           const QDomElement &AParentNode) const
{
    // The expansion applies to the stored text and to the default alike.
    return ExpandEnvText(ReadString(ATagName, ADefault, AParentNode));
}

void TXMLIniFileTavro::WriteExpandString(const QString &ATagName, const QString &AValue, const QDomElement &AParentNode)
{
    WriteValueText(ATagName, XmlEscapeText(AValue), TXMLNodeType::xdtExpandString, AParentNode);
}

// Numbers are tried in the C locale, then the user's, and any non-zero number is true. Then "true"
// and "false" in any letter case, and any other text throws. WriteBool's "-1" reads back as true.
bool TXMLIniFileTavro::ReadBool(const QString &ATagName, bool ADefault, const QDomElement &AParentNode) const
{
    QString text;
    if (!ValueText(ATagName, AParentNode, text))
        return ADefault;
    bool ok = false;
    double number = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        number = QLocale().toDouble(text.trimmed(), &ok);
    if (ok)
        return number != 0;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    ThrowConvert(text, "Boolean value");
}

void TXMLIniFileTavro::WriteBool(const QString &ATagName, bool AValue, const QDomElement &AParentNode)
{
    WriteValueText(ATagName, AValue ? QStringLiteral("-1") : QStringLiteral("0"), TXMLNodeType::xdtBool, AParentNode);
}

qint32 TXMLIniFileTavro::ReadInteger(const QString &ATagName, qint32 ADefault, const QDomElement &AParentNode) const
{
    QString text;
    if (!ValueText(ATagName, AParentNode, text))
        return ADefault;
    bool ok = false;
    // A text that is not a number, or is out of range, quietly gives the default.
    const qint32 value = text.trimmed().toInt(&ok, 10);
    return ok ? value : ADefault;
}

void TXMLIniFileTavro::WriteInteger(const QString &ATagName, qint32 AValue, const QDomElement &AParentNode)
{
    WriteValueText(ATagName, QString::number(AValue), TXMLNodeType::xdtInteger, AParentNode);
}

quint32 TXMLIniFileTavro::ReadCardinal(const QString &ATagName, quint32 ADefault, const QDomElement &AParentNode) const
{
    QString text;
    if (!ValueText(ATagName, AParentNode, text))
        return ADefault;
    bool ok = false;
    // Accepted texts run from -2147483648 to 4294967295, and "-1" reads back as 4294967295.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    // The full unsigned range reads back; negative 32-bit texts keep their old
    // meaning as the same bit pattern.
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<quint32>::max())
        return ADefault;
    return static_cast<quint32>(value);
}

void TXMLIniFileTavro::WriteCardinal(const QString &ATagName, quint32 AValue, const QDomElement &AParentNode)
{
    WriteValueText(ATagName, QString::number(AValue), TXMLNodeType::xdtLongword, AParentNode);
}

qint64 TXMLIniFileTavro::ReadInt64(const QString &ATagName, qint64 ADefault, const QDomElement &AParentNode) const
{
    QString text;
    if (!ValueText(ATagName, AParentNode, text))
        return ADefault;
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? value : ADefault;
}

void TXMLIniFileTavro::WriteInt64(const QString &ATagName, qint64 AValue, const QDomElement &AParentNode)
{
    WriteValueText(ATagName, QString::number(AValue), TXMLNodeType::xdtInt64, AParentNode);
}

double TXMLIniFileTavro::ReadFloat(const QString &ATagName, double ADefault, const QDomElement &AParentNode) const
{
    QString text;
    if (!ValueText(ATagName, AParentNode, text))
        return ADefault;
    bool ok = false;
    // Unlike ReadCurrency, a text that does not parse gives the default instead of throwing.
    const double value = NumberLocale().toDouble(text.trimmed(), &ok);
    return ok ? value : ADefault;
}

void TXMLIniFileTavro::WriteFloat(const QString &ATagName, double AValue, const QDomElement &AParentNode)
{
    // Fifteen significant digits in the user's locale; 0.1 is written as "0.1" where the point is
    // '.'.
    WriteValueText(ATagName, NumberLocale().toString(AValue, 'g', 15), TXMLNodeType::xdtFloat, AParentNode);
}

double TXMLIniFileTavro::ReadCurrency(const QString &ATagName, double ADefault, const QDomElement &AParentNode) const
{
    QString text;
    if (!ValueText(ATagName, AParentNode, text))
        return ADefault;
    bool ok = false;
    const double value = NumberLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        ThrowConvert(text, "currency value");
    // Rounded to four decimals: 1.23456 reads as 1.2346. A text that does not parse throws.
    return std::round(value * 10000.0) / 10000.0;
}

void TXMLIniFileTavro::WriteCurrency(const QString &ATagName, double AValue, const QDomElement &AParentNode)
{
    const QLocale locale = NumberLocale();
    // Trailing zeros and a bare decimal point are cut: 1.5 gives "1.5000" and then "1.5", and 2
    // gives "2.0000" and then "2". A text without the point keeps its zeros, so "100" stays as it
    // is.
    QString text = locale.toString(std::round(AValue * 10000.0) / 10000.0, 'f', 4);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    WriteValueText(ATagName, text, TXMLNodeType::xdtCurrency, AParentNode);
}

QDate TXMLIniFileTavro::ReadDate(const QString &ATagName, const QDate &ADefault, const QDomElement &AParentNode) const
{
    QString text;
    if (!ValueText(ATagName, AParentNode, text))
        return ADefault;
    // Goes through ParseDateTime, so a stored date with a time also reads, and a text that is no
    // date throws.
    return ParseDateTime(text).date();
}

void TXMLIniFileTavro::WriteDate(const QString &ATagName, const QDate &AValue, const QDomElement &AParentNode)
{
    WriteValueText(ATagName, DateText(AValue), TXMLNodeType::xdtDate, AParentNode);
}

QDateTime TXMLIniFileTavro::ReadDateTime(const QString &ATagName, const QDateTime &ADefault,
                                         const QDomElement &AParentNode) const
{
    QString text;
    if (!ValueText(ATagName, AParentNode, text))
        return ADefault;
    return ParseDateTime(text);
}

void TXMLIniFileTavro::WriteDateTime(const QString &ATagName, const QDateTime &AValue, const QDomElement &AParentNode)
{
    // Stored in local time. At exactly midnight only the date is written, which ParseDateTime
    // reads back at midnight.
    const QDateTime local = AValue.toLocalTime();
    QString text = DateText(local.date());
    if (local.time() != QTime(0, 0))
        text += u' ' + TimeText(local.time());
    WriteValueText(ATagName, text, TXMLNodeType::xdtDateTime, AParentNode);
}

QTime TXMLIniFileTavro::ReadTime(const QString &ATagName, const QTime &ADefault, const QDomElement &AParentNode) const
{
    QString text;
    if (!ValueText(ATagName, AParentNode, text))
        return ADefault;
    // Tries the time format alone first, then a full date and time, taking its time part; a date
    // alone gives midnight, and anything else throws.
    const QTime time = QLocale().toTime(text.trimmed(), LongTimeFormat());
    if (time.isValid())
        return time;
    return ParseDateTime(text).time();
}

void TXMLIniFileTavro::WriteTime(const QString &ATagName, const QTime &AValue, const QDomElement &AParentNode)
{
    WriteValueText(ATagName, TimeText(AValue), TXMLNodeType::xdtTime, AParentNode);
}

Qt::WindowState TXMLIniFileTavro::ReadWindowState(const QString &ATagName, Qt::WindowState ADefault,
                                                  const QDomElement &AParentNode) const
{
    QString text;
    if (!ValueText(ATagName, AParentNode, text))
        return ADefault;
    // Letter case is ignored, and any other stored text gives the default.
    if (text.compare(QLatin1String("wsNormal"), Qt::CaseInsensitive) == 0)
        return Qt::WindowNoState;
    if (text.compare(QLatin1String("wsMinimized"), Qt::CaseInsensitive) == 0)
        return Qt::WindowMinimized;
    if (text.compare(QLatin1String("wsMaximized"), Qt::CaseInsensitive) == 0)
        return Qt::WindowMaximized;
    return ADefault;
}

void TXMLIniFileTavro::WriteWindowState(const QString &ATagName, Qt::WindowState AValue, const QDomElement &AParentNode)
{
    QString name = QStringLiteral("wsNormal");
    // Full screen is stored as maximized, and every state not named here as normal.
    if (AValue == Qt::WindowMinimized)
        name = QStringLiteral("wsMinimized");
    else if (AValue == Qt::WindowMaximized || AValue == Qt::WindowFullScreen)
        name = QStringLiteral("wsMaximized");
    // Stored with the string type, though ReadString would not be the way to read it.
    WriteValueText(ATagName, name, TXMLNodeType::xdtString, AParentNode);
}

void TXMLIniFileTavro::ReadStrings(const QString &ATagName, QStringList &AStrings, const QDomElement &AParentNode) const
{
    // A missing list leaves AStrings untouched; a present one replaces its content with Count
    // items, and a missing item reads as an empty text.
    const QDomElement list = ChildNodeByName(ATagName, AParentNode);
    if (list.isNull())
        return;
    AStrings.clear();
    const qint32 count = ReadInteger(QStringLiteral("Count"), 0, list);
    for (qint32 i = 0; i < count; ++i)
        AStrings.append(ReadString(QStringLiteral("Item%1").arg(i), QString(), list));
}

void TXMLIniFileTavro::WriteStrings(const QString &ATagName, const QStringList &AStrings, const QDomElement &AParentNode)
{
    // The old list is removed first, so items beyond the new count do not remain.
    DeleteNode(ATagName, AParentNode);
    const QDomElement list = CreateNode(ATagName, AParentNode);
    if (list.isNull())
        throw EXmlFileError(QStringLiteral("'%1' is not a valid element name").arg(ATagName).toStdString());
    WriteInteger(QStringLiteral("Count"), static_cast<qint32>(AStrings.size()), list);
    for (qsizetype i = 0; i < AStrings.size(); ++i)
        WriteString(QStringLiteral("Item%1").arg(i), AStrings[i], list);
}

QByteArray TXMLIniFileTavro::ReadBinaryData(const QString &ATagName, const QDomElement &AParentNode) const
{
    QString text;
    if (!ValueText(ATagName, AParentNode, text))
        return {};
    // Line breaks and spaces are dropped before splitting, so XmlBinaryText's output reads back.
    // "0a,ff" gives the bytes 0x0A and 0xFF; only the low byte of each value is kept, and a part
    // that is not hex throws.
    text.remove(QStringLiteral("\r\n"));
    text.remove(u' ');
    QByteArray data;
    for (const QString &part : text.split(u',')) {
        const QString item = part.trimmed();
        if (item.isEmpty())
            continue;
        bool ok = false;
        const qulonglong value = item.toULongLong(&ok, 16);
        if (!ok)
            ThrowConvert(item, "hexadecimal byte");
        data.append(static_cast<char>(value & 0xFF));
    }
    return data;
}

void TXMLIniFileTavro::WriteBinaryData(const QString &ATagName, const QByteArray &AData, const QDomElement &AParentNode)
{
    WriteValueText(ATagName, XmlBinaryText(AData), TXMLNodeType::xdtBinary, AParentNode);
}

void TXMLIniFileTavro::ReadFont(const QString &ATagName, TXmlFont &AFont) const
{
    // Looks only under the current node; this method takes no parent.
    const QDomElement element = ChildNodeByName(ATagName);
    if (element.isNull())
        return;
    AFont.Font.setFamily(ReadString(QStringLiteral("Name"), AFont.Font.family(), element));
    // A stored size of 0 or less leaves the font's size as it is.
    const qint32 size = ReadInteger(QStringLiteral("Size"), AFont.Font.pointSize(), element);
    if (size > 0)
        AFont.Font.setPointSize(size);
    AFont.Color = ColorFromValue(ReadInteger(QStringLiteral("Color"), ColorValue(AFont.Color), element));
    // A stored false leaves a style the font already has.
    if (ReadBool(QStringLiteral("Bold"), AFont.Font.bold(), element))
        AFont.Font.setBold(true);
    if (ReadBool(QStringLiteral("Italic"), AFont.Font.italic(), element))
        AFont.Font.setItalic(true);
    if (ReadBool(QStringLiteral("Underline"), AFont.Font.underline(), element))
        AFont.Font.setUnderline(true);
    if (ReadBool(QStringLiteral("StrikeOut"), AFont.Font.strikeOut(), element))
        AFont.Font.setStrikeOut(true);
}

void TXMLIniFileTavro::WriteFont(const QString &ATagName, const TXmlFont &AFont)
{
    DeleteNode(ATagName);
    const QDomElement element = CreateNode(ATagName);
    if (element.isNull())
        throw EXmlFileError(QStringLiteral("'%1' is not a valid element name").arg(ATagName).toStdString());
    WriteString(QStringLiteral("Name"), AFont.Font.family(), element);
    // A font sized in pixels has a point size of -1, which is written as -1 and then skipped by
    // ReadFont.
    WriteInteger(QStringLiteral("Size"), qRound(AFont.Font.pointSizeF()), element);
    WriteInteger(QStringLiteral("Color"), ColorValue(AFont.Color), element);
    WriteBool(QStringLiteral("Bold"), AFont.Font.bold(), element);
    WriteBool(QStringLiteral("Italic"), AFont.Font.italic(), element);
    WriteBool(QStringLiteral("Underline"), AFont.Font.underline(), element);
    WriteBool(QStringLiteral("StrikeOut"), AFont.Font.strikeOut(), element);
}

QVariant TXMLIniFileTavro::ReadValue(const QString &ATagName, const QVariant &ADefault, const QDomElement &AParentNode) const
{
    QVariant result;
    // Chosen by the default's type. The integer kinds, strings, floats and 64-bit values are read
    // and converted back to that type below. Bool, string lists and fonts return directly, and any
    // other type returns the default without reading.
    switch (ADefault.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        result = ReadInteger(ATagName, ADefault.toInt(), AParentNode);
        break;
    case QMetaType::QString:
    case QMetaType::QChar:
        result = ReadString(ATagName, ADefault.toString(), AParentNode);
        break;
    case QMetaType::Bool:
        return ReadBool(ATagName, ADefault.toBool(), AParentNode);
    case QMetaType::Double:
    case QMetaType::Float:
        result = ReadFloat(ATagName, ADefault.toDouble(), AParentNode);
        break;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        result = ReadInt64(ATagName, ADefault.toLongLong(), AParentNode);
        break;
    case QMetaType::QStringList: {
        QStringList strings = ADefault.toStringList();
        // Reads under the current node rather than AParentNode, as ReadFont does below.
        ReadStrings(ATagName, strings);
        return strings;
    }
    case QMetaType::QFont: {
        TXmlFont font{ADefault.value<QFont>(), QColor(Qt::black)};
        ReadFont(ATagName, font);
        // Only the font is returned; the stored colour is read and dropped.
        return font.Font;
    }
    default:
        return ADefault;
    }
    result.convert(ADefault.metaType());
    return result;
}

bool TXMLIniFileTavro::WriteValue(const QString &ATagName, const QVariant &AValue, const QDomElement &AParentNode)
{
    switch (AValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        WriteInteger(ATagName, AValue.toInt(), AParentNode);
        return true;
    case QMetaType::QString:
    case QMetaType::QChar:
        WriteString(ATagName, AValue.toString(), AParentNode);
        return true;
    case QMetaType::Bool:
        WriteBool(ATagName, AValue.toBool(), AParentNode);
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        WriteFloat(ATagName, AValue.toDouble(), AParentNode);
        return true;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        WriteInt64(ATagName, AValue.toLongLong(), AParentNode);
        return true;
    case QMetaType::QStringList:
        WriteStrings(ATagName, AValue.toStringList());
        return true;
    case QMetaType::QFont:
        WriteFont(ATagName, TXmlFont{AValue.value<QFont>(), QColor(Qt::black)});
        return true;
    // An object pointer counts as written although nothing is stored; other types not listed
    // return false.
    case QMetaType::QObjectStar:
        return true;
    default:
        return false;
    }
}
