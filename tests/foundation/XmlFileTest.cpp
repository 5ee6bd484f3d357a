/*
 * Tests the XML-backed settings store TXMLIniFileTavro, which keeps nested sections and typed
 * values in one file. Section paths open relative to the current section or absolutely from "/",
 * and each Read method falls back to its default when an element is missing. Some malformed values
 * raise EXmlConvertError while others quietly return the default. Writes mark the store modified,
 * and with AutoUpdate on the file is written by destruction, so the tests reopen stores through
 * Reloaded or a fresh constructor to check what reached disk. The XmlStoreTest fixture provides
 * StoreOn, which builds a store over given XML, and Reloaded, PathOf, ReadFile and WriteFile.
 */
#include "XmlFile.h"

#include "support/XmlStoreTest.h"

#include <QLocale>
#include <QRect>
#include <gtest/gtest.h>

#include <memory>

namespace {

using XmlFileTest = testsupport::XmlStoreTest;

// Sets the default QLocale for one scope and restores the previous one on destruction.
class LocaleGuard {
public:
    explicit LocaleGuard(const QLocale &ALocale) { QLocale::setDefault(ALocale); }
    ~LocaleGuard() { QLocale::setDefault(FOld); }

private:
    // Default-constructed before the constructor body calls setDefault, so it captures the locale
    // that was the default beforehand.
    QLocale FOld;
};

} // namespace

TEST_F(XmlFileTest, NewStoreCreatesFileWithOnlyRoot)
{
    const QString path = PathOf("new.xml");
    {
        TXMLIniFileTavro store(path);
        EXPECT_EQ(store.RootNodeName(), "root");
        EXPECT_EQ(store.CurrentLocationPath(), "/");
        EXPECT_EQ(store.CurrentNode(), store.RootNode());
        EXPECT_TRUE(store.AutoUpdate());
        EXPECT_FALSE(store.Modified());
    }
    // The file is read only after the store's scope closes, because destruction is what writes it.
    const QByteArray bytes = ReadFile(path);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("<root/>")) << bytes.constData();

    TXMLIniFileTavro again(path);
    // Reopening the file finds the bare root with no children.
    EXPECT_EQ(again.ChildNodesCount(), 0);
}

TEST_F(XmlFileTest, MalformedFileThrowsAndStoreWithoutFileNameStaysInMemory)
{
    const QString path = WriteFile("bad.xml", "<root><a></root>");
    EXPECT_THROW(TXMLIniFileTavro store(path), EXmlFileError);

    // Braces avoid "TXMLIniFileTavro memory(QString())" being parsed as a function declaration;
    // with an empty file name UpdateFile does nothing harmful and values stay in memory.
    TXMLIniFileTavro memory{QString()};
    memory.WriteString("Key", "value");
    EXPECT_NO_THROW(memory.UpdateFile());
    EXPECT_EQ(memory.ReadString("Key", ""), "value");
}

TEST_F(XmlFileTest, LocationPathsResolveRelativeToCurrentSection)
{
    auto store = StoreOn("<Language><Dialog><Inner><Key>x</Key></Inner></Dialog></Language><Top>t</Top>");
    EXPECT_EQ(store->ReadString("Top", "d"), "t");

    EXPECT_TRUE(store->OpenNode("Language/Dialog", false));
    EXPECT_EQ(store->CurrentLocationPath(), "/Language/Dialog/");
    EXPECT_TRUE(store->OpenNode("Inner", false));
    EXPECT_EQ(store->CurrentLocationPath(), "/Language/Dialog/Inner/");
    EXPECT_EQ(store->ReadString("Key", "d"), "x");

    // A failed open keeps the current section; "" names the current section itself.
    EXPECT_FALSE(store->OpenNode("Missing", false));
    // An empty segment between slashes makes the path invalid, and the current section stays where
    // it was.
    EXPECT_FALSE(store->OpenNode("/Language//Dialog/", false));
    EXPECT_EQ(store->CurrentLocationPath(), "/Language/Dialog/Inner/");
    EXPECT_TRUE(store->OpenNode("", false));
    EXPECT_EQ(store->CurrentLocationPath(), "/Language/Dialog/Inner/");
    EXPECT_TRUE(store->NodeExists("/Language/"));
    // Without a leading slash the name is looked up under the current Inner section, where it does
    // not exist.
    EXPECT_FALSE(store->NodeExists("Language"));

    EXPECT_TRUE(store->OpenNode("/", false));
    EXPECT_EQ(store->CurrentNode(), store->RootNode());
    // ".." is an element name like any other.
    EXPECT_FALSE(store->NodeExists("Language/.."));
}

TEST_F(XmlFileTest, OpenNodeWithCreationBuildsMissingSectionsAndRefusesBadNames)
{
    TXMLIniFileTavro store(PathOf("s.xml"));
    EXPECT_FALSE(store.NodeExists("/A/B/C/"));
    EXPECT_TRUE(store.OpenNode("/A/B/C", true));
    EXPECT_TRUE(store.NodeExists("/A/B/C/"));
    EXPECT_EQ(store.CurrentLocationPath(), "/A/B/C/");
    // A name starting with a digit is not a valid XML name: OpenNode and WriteString raise, while
    // CreateNode only returns a null element.
    EXPECT_THROW(store.OpenNode("/A/1bad/", true), EXmlFileError);
    EXPECT_TRUE(store.CreateNode("bad name").isNull());
    EXPECT_THROW(store.WriteString("bad<name", "v"), EXmlFileError);
}

TEST_F(XmlFileTest, NodeOperations)
{
    auto store = StoreOn("<a>1</a><b/><a>2</a>");
    QStringList names{"before"};
    // GetNodeNames appends to the list, keeping its earlier entries and repeating duplicate names
    // in document order.
    store->GetNodeNames(names);
    EXPECT_EQ(names, QStringList({"before", "a", "b", "a"}));
    EXPECT_EQ(store->ChildNodesCount(), 3);
    // The index is zero-based, so 2 is the second <a>.
    EXPECT_EQ(store->ChildNodes(2).toElement().text(), "2");
    EXPECT_EQ(store->ChildNodeByName("a").text(), "1");
    // Name lookup is case-sensitive.
    EXPECT_TRUE(store->ChildNodeByName("A").isNull());

    // CreateNode appends also when one exists; CreateNodeOrExists finds the first.
    EXPECT_EQ(store->CreateNodeOrExists("a").text(), "1");
    const QDomElement made = store->CreateNode("b");
    EXPECT_FALSE(made.isNull());
    EXPECT_EQ(store->ChildNodesCount(), 4);
    // A text value counts as a child node, so <a>1</a> has one while the new empty <b> has none.
    EXPECT_FALSE(store->HasChildNodes(made));
    EXPECT_TRUE(store->HasChildNodes(store->ChildNodeByName("a")));

    // Only the first matching element is removed, so the later <a> with text "2" remains.
    EXPECT_TRUE(store->DeleteNode("a"));
    EXPECT_EQ(store->ChildNodeByName("a").text(), "2");
    // Deleting a name that does not exist still returns true.
    EXPECT_TRUE(store->DeleteNode("nothing"));
    EXPECT_TRUE(store->Modified());
}

TEST_F(XmlFileTest, StringsAreEscapedTwiceInTheFileAndReadBackExactly)
{
    // The text already contains entity-like sequences, to check that they are not decoded on the
    // way back.
    const QString text = "a & b < c > d \"q\" &lt; already &AMP;";
    auto store = StoreOn("");
    store->WriteString("Text", text);
    store->WriteString("Empty", "");
    store->WriteString("Blank", " \t ");
    EXPECT_EQ(store->GetNodeType("Text"), TXMLNodeType::xdtString);
    const QString path = store->FileName();
    store = Reloaded(std::move(store));

    const QByteArray bytes = ReadFile(path);
    // The store escapes the text once and XML serialisation escapes it again, so "&" appears on
    // disk as "&amp;amp;".
    EXPECT_TRUE(bytes.contains("a &amp;amp; b &amp;lt; c")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("<Text Type=\"string\">")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("\n\t<Text")) << "one tab per level";
    EXPECT_EQ(store->ReadString("Text", "d"), text);
    // Empty and whitespace-only values are kept exactly, not replaced by the default.
    EXPECT_EQ(store->ReadString("Empty", "d"), "");
    EXPECT_EQ(store->ReadString("Blank", "d"), " \t ");
    EXPECT_EQ(store->ReadString("Missing", "d"), "d");
}

TEST_F(XmlFileTest, HandWrittenTextsEscapedOnceOrTwiceReadAlike)
{
    auto store = StoreOn("<Once>a &lt; b &amp; c</Once><Twice>a &amp;lt; b &amp;amp; c</Twice>"
                         "<Upper>&amp;LT;x&amp;Gt;</Upper><Empty></Empty>");
    // After XML parsing, the store unescapes entities once more, matching their names in any case,
    // so text escaped once and text escaped twice read the same.
    EXPECT_EQ(store->ReadString("Once", ""), "a < b & c");
    EXPECT_EQ(store->ReadString("Twice", ""), "a < b & c");
    EXPECT_EQ(store->ReadString("Upper", ""), "<x>");
    EXPECT_EQ(store->ReadString("Empty", "default"), "");
}

TEST_F(XmlFileTest, BooleansIntegersAndCardinals)
{
    auto store = StoreOn("<b0>0</b0><b1>1</b1><bm>-1</bm><bt>TRUE</bt><bf>false</bf><bx>yes</bx>"
                         "<i>-42</i><ix>4x</ix><big>3000000000</big><neg>-1</neg><huge>5000000000</huge>"
                         "<l>-9000000000</l>");
    store->WriteBool("True", true);
    store->WriteBool("False", false);
    // True is written as "-1" and false as "0".
    EXPECT_EQ(store->ChildNodeByName("True").text(), "-1");
    EXPECT_EQ(store->ChildNodeByName("False").text(), "0");

    struct Case {
        const char *Tag;
        bool Default;
        bool Expected;
    };
    // ReadBool accepts 0, 1, -1 and true or false in any case; only a missing element yields the
    // default.
    for (const Case &c : {Case{"b0", true, false}, Case{"b1", false, true}, Case{"bm", false, true},
                          Case{"bt", false, true}, Case{"bf", true, false}, Case{"none", true, true}})
        EXPECT_EQ(store->ReadBool(c.Tag, c.Default), c.Expected) << c.Tag;
    // Unlike the integer reads, an unrecognised boolean text raises instead of giving the default.
    EXPECT_THROW(store->ReadBool("bx", false), EXmlConvertError);

    EXPECT_EQ(store->ReadInteger("i", 7), -42);
    // Text that is not a whole number, or one outside the 32-bit signed range such as 3000000000,
    // gives the default.
    EXPECT_EQ(store->ReadInteger("ix", 7), 7);
    EXPECT_EQ(store->ReadInteger("big", 7), 7);
    EXPECT_EQ(store->ReadInt64("l", 7), -9000000000LL);
    EXPECT_EQ(store->ReadInt64("ix", 7), 7);

    // The whole unsigned range reads back; a negative 32-bit text is its bit pattern.
    EXPECT_EQ(store->ReadCardinal("big", 7), 3000000000u);
    EXPECT_EQ(store->ReadCardinal("neg", 7), 0xFFFFFFFFu);
    // 5000000000 does not fit in 32 bits, so the default is returned.
    EXPECT_EQ(store->ReadCardinal("huge", 7), 7u);
    store->WriteCardinal("W", 4000000000u);
    EXPECT_EQ(store->ChildNodeByName("W").text(), "4000000000");
    EXPECT_EQ(store->ReadCardinal("W", 7), 4000000000u);
    // WriteCardinal tags its element with the longword type.
    EXPECT_EQ(store->GetNodeType("W"), TXMLNodeType::xdtLongword);
}

TEST_F(XmlFileTest, BinaryDataBreaksLinesAfterSixteenBytes)
{
    QByteArray data;
    for (int i = 0; i < 17; ++i)
        data.append(static_cast<char>(i * 15));
    auto store = StoreOn("<Spaced> 0a , FF,\r\n1ff ,</Spaced><Bad>0a,zz</Bad>");
    store->WriteBinaryData("Data", data);
    store->WriteBinaryData("None", QByteArray());
    // Each byte becomes two lower-case hex digits followed by a comma, except the last; after
    // every 16th byte "\r\n" starts a new line.
    EXPECT_EQ(XmlBinaryText(data), "00,0f,1e,2d,3c,4b,5a,69,78,87,96,a5,b4,c3,d2,e1,\r\nf0");
    store = Reloaded(std::move(store));
    EXPECT_EQ(store->ReadBinaryData("Data"), data);
    EXPECT_EQ(store->ReadBinaryData("None"), QByteArray());
    EXPECT_EQ(store->ReadBinaryData("Missing"), QByteArray());
    // Loosely spaced, mixed-case text still parses, while the non-hex item in Bad raises.
    EXPECT_EQ(store->ReadBinaryData("Spaced"), QByteArray("\x0a\xff\xff", 3));
    EXPECT_THROW(store->ReadBinaryData("Bad"), EXmlConvertError);
    EXPECT_EQ(store->GetNodeType("Data"), TXMLNodeType::xdtBinary);
}

TEST_F(XmlFileTest, StringListsRoundTripAndMissingItemsReadEmpty)
{
    auto store = StoreOn("<Short><Count>2</Count><Item0>first</Item0></Short>");
    QStringList list{"keep"};
    // A missing list element leaves the caller's list unchanged.
    store->ReadStrings("Missing", list);
    EXPECT_EQ(list, QStringList{"keep"});
    store->ReadStrings("Short", list);
    // Count decides the list length; a missing ItemN reads as an empty string.
    EXPECT_EQ(list, QStringList({"first", ""}));

    const QStringList written{"a<b", "", "c&d"};
    store->WriteStrings("List", {"old", "old"});
    store->WriteStrings("List", written);
    store = Reloaded(std::move(store));
    store->ReadStrings("List", list);
    EXPECT_EQ(list, written);
    // Rewriting replaces the earlier two-item list instead of merging with it: one Count element
    // plus three items.
    EXPECT_EQ(store->ChildNodeByName("List").childNodes().count(), 4);
}

TEST_F(XmlFileTest, WindowStatesAndExpandStrings)
{
    auto store = StoreOn("<Max>WSMAXIMIZED</Max><Odd>huge</Odd><Path>%SORVANEL_TEST_HOME%/x/%NOT_SET_ANYWHERE%</Path>");
    // State names are matched in any case; an unknown name gives the default.
    EXPECT_EQ(store->ReadWindowState("Max", Qt::WindowNoState), Qt::WindowMaximized);
    EXPECT_EQ(store->ReadWindowState("Odd", Qt::WindowMinimized), Qt::WindowMinimized);
    store->WriteWindowState("S", Qt::WindowMinimized);
    EXPECT_EQ(store->ChildNodeByName("S").text(), "wsMinimized");
    EXPECT_EQ(store->GetNodeType("S"), TXMLNodeType::xdtString);

    qputenv("SORVANEL_TEST_HOME", "/home/t");
    // %NAME% is replaced by the environment variable's value, while an unset name is left as it
    // stands.
    EXPECT_EQ(store->ReadExpandString("Path", ""), "/home/t/x/%NOT_SET_ANYWHERE%");
    // The default passes through the same expansion.
    EXPECT_EQ(store->ReadExpandString("Missing", "%SORVANEL_TEST_HOME%"), "/home/t");
    store->WriteExpandString("E", "%A%<");
    EXPECT_EQ(store->GetNodeType("E"), TXMLNodeType::xdtExpandString);
    // ReadString returns the stored text without expanding it, even for an element tagged as an
    // expand string.
    EXPECT_EQ(store->ReadString("E", ""), "%A%<");
    qunsetenv("SORVANEL_TEST_HOME");
}

TEST_F(XmlFileTest, FloatsCurrencyAndDatesFollowTheUserLocale)
{
    // Running under both a point-decimal and a comma-decimal locale shows that values are stored
    // in the current locale's format.
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        LocaleGuard guard(locale);
        SCOPED_TRACE(locale.name().toStdString());
        auto store = StoreOn("<Bad>1.2.3x</Bad>");
        const QDate date(2024, 5, 6);
        const QDateTime dateTime(date, QTime(13, 4, 5));
        store->WriteFloat("F", 1234567.125);
        store->WriteFloat("Small", 0.1);
        store->WriteCurrency("C", 12.34567);
        store->WriteCurrency("Whole", 3);
        store->WriteDate("D", date);
        store->WriteDateTime("DT", dateTime);
        store->WriteDateTime("Midnight", QDateTime(date, QTime(0, 0)));
        store->WriteTime("T", QTime(23, 59, 58));
        store = Reloaded(std::move(store));

        // Floats are stored with 15 significant digits and no group separators.
        EXPECT_EQ(store->ChildNodeByName("F").text(), locale.toString(1234567.125, 'g', 15).remove(locale.groupSeparator()));
        EXPECT_EQ(store->ReadFloat("F", 0), 1234567.125);
        EXPECT_EQ(store->ReadFloat("Small", 0), 0.1);
        // A malformed float gives the default, whereas the currency, date and time reads below
        // raise for the same text.
        EXPECT_EQ(store->ReadFloat("Bad", 9.5), 9.5);
        // Currency is rounded to four decimals: 12.34567 is stored as 12.3457.
        EXPECT_EQ(store->ChildNodeByName("C").text(), locale.toString(12.3457, 'f', 4));
        EXPECT_EQ(store->ReadCurrency("C", 0), 12.3457);
        // A whole currency amount is stored without decimals.
        EXPECT_EQ(store->ChildNodeByName("Whole").text(), "3");
        EXPECT_THROW(store->ReadCurrency("Bad", 0), EXmlConvertError);
        EXPECT_EQ(store->ReadDate("D", {}), date);
        EXPECT_EQ(store->ReadDateTime("DT", {}), dateTime);
        // A date-time at midnight is stored without a time part and still reads back as midnight.
        EXPECT_FALSE(store->ChildNodeByName("Midnight").text().contains(u':'));
        EXPECT_EQ(store->ReadDateTime("Midnight", {}), QDateTime(date, QTime(0, 0)));
        EXPECT_EQ(store->ReadTime("T", {}), QTime(23, 59, 58));
        EXPECT_THROW(store->ReadDate("Bad", {}), EXmlConvertError);
        EXPECT_THROW(store->ReadTime("Bad", {}), EXmlConvertError);
        EXPECT_EQ(store->ReadDate("Missing", date), date);
        EXPECT_EQ(store->GetNodeType("DT"), TXMLNodeType::xdtDateTime);
    }
}

TEST_F(XmlFileTest, FontsKeepStylesAStoredFalseCannotRemove)
{
    auto store = StoreOn("<Plain><Bold>0</Bold><Italic>-1</Italic></Plain>");
    TXmlFont written{QFont("Serif Test", 13), QColor(10, 20, 30)};
    written.Font.setBold(true);
    written.Font.setStrikeOut(true);
    store->WriteFont("Font", written);
    // Colour is stored as one integer with blue in the high byte and red in the low byte: (10, 20,
    // 30) gives 30×65536 + 20×256 + 10 = 1971210.
    EXPECT_EQ(store->ChildNodeByName("Font").firstChildElement("Color").text(), QString::number((30 << 16) | (20 << 8) | 10));
    store = Reloaded(std::move(store));

    TXmlFont read;
    store->ReadFont("Font", read);
    EXPECT_EQ(read.Font.family(), "Serif Test");
    EXPECT_EQ(read.Font.pointSize(), 13);
    EXPECT_EQ(read.Color, QColor(10, 20, 30));
    EXPECT_TRUE(read.Font.bold());
    EXPECT_FALSE(read.Font.italic());
    EXPECT_TRUE(read.Font.strikeOut());

    TXmlFont bold;
    bold.Font.setBold(true);
    // Reading only sets styles: Italic -1 turns italic on, but Bold 0 leaves the caller's bold
    // setting in place.
    store->ReadFont("Plain", bold);
    EXPECT_TRUE(bold.Font.bold());
    EXPECT_TRUE(bold.Font.italic());
}

TEST_F(XmlFileTest, ValuesByVariantType)
{
    auto store = StoreOn("");
    const QFont font("Mono Test", 9);
    // The seven kinds covered are int, string, bool, double, 64-bit integer, string list and font.
    const QVariant values[] = {QVariant(42), QVariant(QString("t<x")), QVariant(true), QVariant(2.5),
                               QVariant(qint64(1) << 40), QVariant(QStringList{"a", "b"}), QVariant(font)};
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
        EXPECT_TRUE(store->WriteValue(QStringLiteral("V%1").arg(i), values[i])) << i;
    // An unsupported type such as QRect returns false and writes nothing.
    EXPECT_FALSE(store->WriteValue("Rect", QRect(1, 2, 3, 4)));
    EXPECT_TRUE(store->ChildNodeByName("Rect").isNull());
    store = Reloaded(std::move(store));

    const QVariant defaults[] = {QVariant(0), QVariant(QString()), QVariant(false), QVariant(0.0),
                                 QVariant(qint64(0)), QVariant(QStringList()), QVariant(QFont())};
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i) {
        const QVariant read = store->ReadValue(QStringLiteral("V%1").arg(i), defaults[i]);
        // The value reads back with the same meta type as the one written.
        EXPECT_EQ(read.metaType(), values[i].metaType()) << i;
        if (values[i].typeId() == QMetaType::QFont)
            EXPECT_EQ(read.value<QFont>().family(), "Mono Test");
        else
            EXPECT_EQ(read, values[i]) << i;
    }
    // When the default is of an unsupported type, ReadValue returns the default rather than the
    // stored integer.
    EXPECT_EQ(store->ReadValue("V0", QVariant(QRect(1, 1, 1, 1))), QVariant(QRect(1, 1, 1, 1)));
    EXPECT_EQ(store->ReadValue("Missing", QVariant(5)), QVariant(5));
}

TEST_F(XmlFileTest, AutoUpdateSavesOnlyWhenOnAndModified)
{
    const QString path = PathOf("auto.xml");
    {
        TXMLIniFileTavro store(path);
        // No explicit save: AutoUpdate is on by default, so destruction writes the modified store.
        store.WriteString("Saved", "yes");
    }
    {
        TXMLIniFileTavro store(path);
        EXPECT_EQ(store.ReadString("Saved", ""), "yes");
        // With AutoUpdate off, the later write is dropped when the store is destroyed.
        store.SetAutoUpdate(false);
        store.WriteString("Dropped", "yes");
    }
    TXMLIniFileTavro store(path);
    EXPECT_TRUE(store.ChildNodeByName("Dropped").isNull());
    EXPECT_EQ(store.GetNodeType("Saved"), TXMLNodeType::xdtString);
    // A missing element reports the unknown type.
    EXPECT_EQ(store.GetNodeType("Missing"), TXMLNodeType::xdtUnknown);
}
