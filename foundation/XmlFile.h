#pragma once

// An INI-like store of typed values in one XML file. Sections are nested elements
// addressed by slash-separated location paths ("/A/B/"); a value is an element named
// by its key that holds the value's text and names its type in the attribute "Type".

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <stdexcept>

// The document could not be read, parsed or saved, or refused a node.
class EXmlFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stored value text that its reader cannot convert.
class EXmlConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TXMLNodeType {
    xdtUnknown,
    xdtBinary,
    xdtBool,
    xdtCurrency,
    xdtDate,
    xdtDateTime,
    xdtExpandString,
    xdtFloat,
    xdtInt64,
    xdtInteger,
    xdtString,
    xdtTime,
    xdtLongword,
};

// The name written into "Type" for a kind, and back (unknown names give xdtUnknown).
QString XmlNodeTypeName(TXMLNodeType AType);
TXMLNodeType XmlNodeTypeFromName(const QString &AName);

// A font as stored: Qt keeps no colour in QFont, so the colour travels beside it.
struct TXmlFont {
    QFont Font;
    QColor Color;
};

// Text forms shared by the store's readers and writers; public so callers and tests
// can see exactly what a value looks like in the file.
QString XmlEscapeText(const QString &AText);
QString XmlUnescapeText(const QString &AText);
QString XmlBinaryText(const QByteArray &AData);

class TXMLIniFileTavro {
public:
    // Loads AFileName when it exists (a malformed file throws EXmlFileError), else
    // starts a new document with the element "root" and saves it at once when a
    // file name is given.
    explicit TXMLIniFileTavro(const QString &AFileName);
    // Saves through UpdateFile when AutoUpdate is on.
    ~TXMLIniFileTavro();
    TXMLIniFileTavro(const TXMLIniFileTavro &) = delete;
    TXMLIniFileTavro &operator=(const TXMLIniFileTavro &) = delete;

    QDomElement CurrentNode() const { return FCurrentNode; }
    QString CurrentLocationPath() const { return FCurrentLocationPath; }
    QDomElement RootNode() const { return FRootNode; }
    const QDomDocument &XMLDocument() const { return FXML; }
    QString RootNodeName() const { return FRootNode.tagName(); }
    QString FileName() const { return FFileName; }
    bool Modified() const { return FModified; }
    bool AutoUpdate() const { return FAutoUpdate; }
    void SetAutoUpdate(bool AValue) { FAutoUpdate = AValue; }

    // Sections. Every ParentNode left null means the current node.
    bool OpenNode(const QString &APath, bool ACanCreate);
    bool NodeExists(const QString &APath) const;
    void CloseNode() {}
    void UpdateFile();
    QDomElement CreateNode(const QString &ATagName, const QDomElement &AParentNode = {});
    QDomElement CreateNodeOrExists(const QString &ATagName, const QDomElement &AParentNode = {});
    QDomElement ChildNodeByName(const QString &ATagName, const QDomElement &AParentNode = {}) const;
    QDomNode ChildNodes(int AIndex, const QDomElement &AParentNode = {}) const;
    int ChildNodesCount(const QDomElement &AParentNode = {}) const;
    bool HasChildNodes(const QDomElement &AParentNode = {}) const;
    void GetNodeNames(QStringList &AStrings, const QDomElement &AParentNode = {}) const;
    bool DeleteNode(const QString &ATagName, const QDomElement &AParentNode = {});
    TXMLNodeType GetNodeType(const QString &ATagName, const QDomElement &AParentNode = {}) const;

    // Scalar values.
    QString ReadString(const QString &ATagName, const QString &ADefault, const QDomElement &AParentNode = {}) const;
    void WriteString(const QString &ATagName, const QString &AValue, const QDomElement &AParentNode = {});
    QString ReadExpandString(const QString &ATagName, const QString &ADefault, const QDomElement &AParentNode = {}) const;
    void WriteExpandString(const QString &ATagName, const QString &AValue, const QDomElement &AParentNode = {});
    bool ReadBool(const QString &ATagName, bool ADefault, const QDomElement &AParentNode = {}) const;
    void WriteBool(const QString &ATagName, bool AValue, const QDomElement &AParentNode = {});
    qint32 ReadInteger(const QString &ATagName, qint32 ADefault, const QDomElement &AParentNode = {}) const;
    void WriteInteger(const QString &ATagName, qint32 AValue, const QDomElement &AParentNode = {});
    quint32 ReadCardinal(const QString &ATagName, quint32 ADefault, const QDomElement &AParentNode = {}) const;
    void WriteCardinal(const QString &ATagName, quint32 AValue, const QDomElement &AParentNode = {});
    qint64 ReadInt64(const QString &ATagName, qint64 ADefault, const QDomElement &AParentNode = {}) const;
    void WriteInt64(const QString &ATagName, qint64 AValue, const QDomElement &AParentNode = {});
    double ReadFloat(const QString &ATagName, double ADefault, const QDomElement &AParentNode = {}) const;
    void WriteFloat(const QString &ATagName, double AValue, const QDomElement &AParentNode = {});
    // Currency keeps four decimals, like a fixed-point money amount.
    double ReadCurrency(const QString &ATagName, double ADefault, const QDomElement &AParentNode = {}) const;
    void WriteCurrency(const QString &ATagName, double AValue, const QDomElement &AParentNode = {});
    QDate ReadDate(const QString &ATagName, const QDate &ADefault, const QDomElement &AParentNode = {}) const;
    void WriteDate(const QString &ATagName, const QDate &AValue, const QDomElement &AParentNode = {});
    QDateTime ReadDateTime(const QString &ATagName, const QDateTime &ADefault, const QDomElement &AParentNode = {}) const;
    void WriteDateTime(const QString &ATagName, const QDateTime &AValue, const QDomElement &AParentNode = {});
    QTime ReadTime(const QString &ATagName, const QTime &ADefault, const QDomElement &AParentNode = {}) const;
    void WriteTime(const QString &ATagName, const QTime &AValue, const QDomElement &AParentNode = {});
    Qt::WindowState ReadWindowState(const QString &ATagName, Qt::WindowState ADefault, const QDomElement &AParentNode = {}) const;
    void WriteWindowState(const QString &ATagName, Qt::WindowState AValue, const QDomElement &AParentNode = {});

    // Composite values.
    void ReadStrings(const QString &ATagName, QStringList &AStrings, const QDomElement &AParentNode = {}) const;
    void WriteStrings(const QString &ATagName, const QStringList &AStrings, const QDomElement &AParentNode = {});
    QByteArray ReadBinaryData(const QString &ATagName, const QDomElement &AParentNode = {}) const;
    void WriteBinaryData(const QString &ATagName, const QByteArray &AData, const QDomElement &AParentNode = {});
    void ReadFont(const QString &ATagName, TXmlFont &AFont) const;
    void WriteFont(const QString &ATagName, const TXmlFont &AFont);

    // Values by their variant type: integers, texts, Booleans, floats, 64-bit integers,
    // string lists and fonts (the last two always in the current node).
    QVariant ReadValue(const QString &ATagName, const QVariant &ADefault, const QDomElement &AParentNode = {}) const;
    bool WriteValue(const QString &ATagName, const QVariant &AValue, const QDomElement &AParentNode = {});

private:
    QDomElement Parent(const QDomElement &AParentNode) const;
    QString ResolvePath(const QString &APath) const;
    QDomElement Walk(const QString &AResolvedPath, bool ACanCreate);
    QDomElement FindWalk(const QString &AResolvedPath) const;
    // The text of the value element, or false when there is none.
    bool ValueText(const QString &ATagName, const QDomElement &AParentNode, QString &AText) const;
    void WriteValueText(const QString &ATagName, const QString &AText, TXMLNodeType AType, const QDomElement &AParentNode);
    void Save() const;

    QDomElement FCurrentNode;
    QString FCurrentLocationPath;
    QDomElement FRootNode;
    QDomDocument FXML;
    bool FAutoUpdate = true;
    QString FFileName;
    bool FModified = false;
};
