// Start tags with too many attributes are cut down before libxml2 reads them: what libxml2
// reads of a cut tag is what it read of the whole one, less the attributes taken out.
#include "evernote/HtmlAttributeCap.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Deleter for the unique_ptr in Read, so each parsed document is released with xmlFreeDoc on every
// way out of that function.
struct TXmlDocFree {
    void operator()(xmlDoc *ADoc) const { xmlFreeDoc(ADoc); }
};

using TAttributes = std::vector<std::pair<std::string, std::string>>;

// What libxml2 made of one input; the test parses the whole and the cut HTML into two of these and
// compares them field by field.
struct TRead {
    std::vector<TAttributes> Elements; // the attributes of each element, in document order
    std::string Text;                  // of the whole document
};

// Writes each attribute as name=[value] followed by a blank, so an empty value or a value with
// blanks stays visible in the SCOPED_TRACE output.
std::string Show(const TAttributes &AAttributes)
{
    std::string text;
    for (const auto &attribute : AAttributes)
        text += attribute.first + "=[" + attribute.second + "] ";
    return text;
}

// Copies the text libxml2 returns into a std::string and frees libxml2's buffer; a null result
// becomes an empty string.
std::string Content(const xmlNode *ANode)
{
    xmlChar *text = xmlNodeGetContent(ANode);
    std::string result = text ? reinterpret_cast<const char *>(text) : "";
    xmlFree(text);
    return result;
}

// Walks the siblings depth-first, parent before children, and adds one attribute list per element
// node. Element e of two reads is therefore the same element only if both trees have the same
// shape, which is why the test asserts equal counts first.
void Collect(const xmlNode *ANode, std::vector<TAttributes> &AElements)
{
    for (; ANode; ANode = ANode->next) {
        // Text, comment and other non-element nodes get no entry, so they do not shift the element
        // indices.
        if (ANode->type != XML_ELEMENT_NODE)
            continue;
        // The entry is added before the recursion, so a parent always comes ahead of its
        // descendants.
        TAttributes &attributes = AElements.emplace_back();
        for (const xmlAttr *attr = ANode->properties; attr; attr = attr->next)
            attributes.emplace_back(reinterpret_cast<const char *>(attr->name), Content(attr->children));
        Collect(ANode->children, AElements);
    }
}

// Parses in recovery mode with errors, warnings and network access turned off, so attribute soup
// still yields a tree. If no document comes back, both fields stay empty.
TRead Read(const QByteArray &AHtml)
{
    std::unique_ptr<xmlDoc, TXmlDocFree> doc(
        htmlReadMemory(AHtml.constData(), int(AHtml.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    TRead read;
    if (doc) {
        // The root's content is the text of all its descendants joined, so markup read differently
        // after the cut shows up as a text difference.
        read.Text = Content(xmlDocGetRootElement(doc.get()));
        Collect(xmlDocGetRootElement(doc.get()), read.Elements);
    }
    return read;
}

// Attribute soup: names of every kind, values quoted, unquoted and missing, strings that are
// no attribute, blanks or none between them.
QByteArray RandomTag(std::mt19937 &ARandom)
{
    // "title" appears twice, so it is drawn twice as often as the other names. It is also one of
    // the names the test keeps.
    static const char *const names[] = {"a", "b", "B", "title", "style", "_u", ".d", "x:y", "c-1", "title",
                                        "n123456789012345678901234567890123456789012345678901234567890123456789"
                                        "0123456789012345678901234567890123456789"};
    static const char *const values[] = {"", "=1", "=\"q r\"", "='q'", "= v", "=\">\"", "='a\"b'", "=&amp;x",
                                         "=\"unclosed", "=", "= >"};
    static const char *const others[] = {"\"", "'", "=", "/", "<", "&amp;", "=z", "\"=\"", "<b", "<b x y z"};
    static const char *const blanks[] = {" ", "\n", "", "  ", "\t"};
    static const char *const ends[] = {">Text words</p> after", "/>after words", "", ">more", " />tail"};
    const auto pick = [&ARandom](const auto &AList) {
        return AList[std::uniform_int_distribution<size_t>(0, std::size(AList) - 1)(ARandom)];
    };
    // ARandom() % 4 is non-zero three times in four, so about a quarter of the tags are td tags
    // and the rest are p tags.
    QByteArray tag = ARandom() % 4 ? "<p " : "<td ";
    // Between 0 and 12 items. With the cap of 3 in the test, many tags go over it, and the short
    // ones cover tags that are left uncut.
    const int count = std::uniform_int_distribution<int>(0, 12)(ARandom);
    for (int i = 0; i < count; ++i) {
        tag += pick(blanks);
        if (ARandom() % 5 == 0)
            tag += pick(others);
        else
            tag += QByteArray(pick(names)) + pick(values);
    }
    // An empty end leaves the tag open at the end of the input.
    return tag + pick(blanks) + pick(ends);
}

} // namespace

TEST(HtmlAttributeCapTest, TheParserReadsACutTagAsTheWholeLessWhatWasTakenOut)
{
    const int max = 3;
    const QSet<QByteArray> kept{"title", "style"};
    // A fixed seed makes the 4000 inputs the same on every run, so a failure can be repeated.
    std::mt19937 random(20261214);
    int cut = 0;
    for (int n = 0; n < 4000; ++n) {
        const QByteArray html = RandomTag(random);
        const TCappedHtml capped = CapStartTagAttributes(html, max, kept);
        // When no tag is reported as cut, the output must be byte-for-byte the input.
        if (capped.Tags.empty()) {
            EXPECT_EQ(capped.Html, html);
            continue;
        }
        ++cut;
        const TRead whole = Read(html);
        const TRead read = Read(capped.Html);
        SCOPED_TRACE(html.toStdString() + "\n  cut to: " + capped.Html.toStdString());
        // The same text and elements; each attribute that stays is the whole tag's, with its
        // value, and every kept one stays.
        EXPECT_EQ(read.Text, whole.Text);
        // An ASSERT, not an EXPECT, because the loop below indexes both vectors by the same e.
        ASSERT_EQ(read.Elements.size(), whole.Elements.size());
        for (size_t e = 0; e < whole.Elements.size(); ++e) {
            SCOPED_TRACE("whole: " + Show(whole.Elements[e]) + "\n  read: " + Show(read.Elements[e]));
            for (const auto &attribute : read.Elements[e]) {
                // Each name and value pair that survives must be one the whole tag had, so the cut
                // never invents or changes an attribute.
                EXPECT_NE(std::find(whole.Elements[e].begin(), whole.Elements[e].end(), attribute),
                          whole.Elements[e].end());
            }
            for (const auto &attribute : whole.Elements[e]) {
                // Any attribute with a kept name that the whole tag had must still be there, with
                // the same value.
                if (kept.contains(QByteArray::fromStdString(attribute.first))) {
                    EXPECT_NE(std::find(read.Elements[e].begin(), read.Elements[e].end(), attribute),
                              read.Elements[e].end());
                }
            }
        }
        for (const TCappedStartTag &tag : capped.Tags) {
            // Start is an offset into the cut output, not into the input, and it points at the
            // tag's '<'.
            EXPECT_EQ(capped.Html.at(tag.Start), '<');
            // With max 3 and two kept names, a cut tag lists at most 5 attributes.
            EXPECT_LE(tag.Attributes.size(), max + kept.size());
        }
    }
    // More than a quarter of the 4000 inputs must actually be cut, so the comparisons above check
    // real cuts and not mostly untouched input.
    EXPECT_GT(cut, 1000);
}
