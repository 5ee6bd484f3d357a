#pragma once

// cmark-gfm alone, as the CommonMark dialect calls it: what the bounds in front of it are
// checked against.

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QByteArray>

#include <memory>
#include <mutex>
#include <ostream>

// The library's HTML of the text as it stands, with the options and extensions of the dialect.
inline QByteArray LibraryHtml(const QByteArray &AText)
{
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(cmark_parser_new(CMARK_OPT_DEFAULT),
                                                                        &cmark_parser_free);
    for (const char *name : {"table", "strikethrough"})
        cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension(name));
    cmark_parser_feed(parser.get(), AText.constData(), size_t(AText.size()));
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(cmark_parser_finish(parser.get()),
                                                                     &cmark_node_free);
    char *out = cmark_render_html(document.get(), CMARK_OPT_DEFAULT | CMARK_OPT_UNSAFE,
                                  cmark_parser_get_syntax_extensions(parser.get()));
    QByteArray html(out);
    cmark_get_default_mem_allocator()->free(out);
    return html;
}

// The text with APrefix before its first line and AIndent before every other one.
inline QByteArray Nested(const QByteArray &AText, const QByteArray &APrefix, const QByteArray &AIndent)
{
    QByteArray result = APrefix;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        result += AText[i];
        if (AText[i] == '\n' && i + 1 < AText.size())
            result += AIndent;
    }
    return result;
}

// A named text of a table of cases; the name shows in the test's name.
struct TTextCase {
    const char *Name;
    QByteArray Text;
};

inline void PrintTo(const TTextCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}
