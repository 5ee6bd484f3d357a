#include "HtmlAttributeCap.h"

namespace {

// What libxml2 2.9's HTML parser takes for blanks and names; a name ends after 100 characters,
// where the parser's buffer ends, and the rest starts the next name.
constexpr qsizetype MaxNameLength = 100;

bool IsBlank(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\n' || AChar == '\r';
}

bool IsLetter(char AChar)
{
    return (AChar >= 'a' && AChar <= 'z') || (AChar >= 'A' && AChar <= 'Z');
}

bool IsNameStart(char AChar)
{
    return IsLetter(AChar) || AChar == '_' || AChar == ':' || AChar == '.';
}

bool IsNameChar(char AChar)
{
    return IsNameStart(AChar) || (AChar >= '0' && AChar <= '9') || AChar == '-';
}

// One attribute as the parser reads it, with the blanks after it.
struct TToken {
    qsizetype Start = 0;
    qsizetype End = 0;
    QByteArray Name; // lower case; empty for a string the parser skips as no attribute
};

// Reads the start tag at "<" + letter the way htmlParseStartTag does. A NUL ends the text
// for the parser as the text's end does.
class TStartTagReader {
public:
    explicit TStartTagReader(const QByteArray &AText) : FText(AText.constData()), FSize(AText.size()) {}

    char At(qsizetype AIndex) const { return AIndex < FSize ? FText[AIndex] : '\0'; }

    // Past the name at AIndex (unchanged when there is none); the name in lower case.
    qsizetype Name(qsizetype AIndex, QByteArray &AName) const
    {
        AName.clear();
        if (!IsNameStart(At(AIndex)))
            return AIndex;
        qsizetype i = AIndex;
        while (i - AIndex < MaxNameLength && IsNameChar(At(i))) {
            const char c = At(i++);
            AName += c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
        }
        return i;
    }

    qsizetype Blanks(qsizetype AIndex) const
    {
        while (IsBlank(At(AIndex)))
            ++AIndex;
        return AIndex;
    }

    // Past an attribute value: quoted up to its quote, else up to a blank or ">".
    qsizetype Value(qsizetype AIndex) const
    {
        const char quote = At(AIndex);
        if (quote == '"' || quote == '\'') {
            qsizetype i = AIndex + 1;
            while (At(i) != '\0' && At(i) != quote)
                ++i;
            return At(i) == quote ? i + 1 : i;
        }
        while (At(AIndex) != '\0' && At(AIndex) != '>' && !IsBlank(At(AIndex)))
            ++AIndex;
        return AIndex;
    }

    bool AtTagEnd(qsizetype AIndex) const
    {
        return At(AIndex) == '\0' || At(AIndex) == '>' || (At(AIndex) == '/' && At(AIndex + 1) == '>');
    }

    // The tokens of the start tag whose name ends at ANameEnd; returns where the tag ends.
    qsizetype Attributes(qsizetype ANameEnd, std::vector<TToken> &ATokens) const
    {
        ATokens.clear();
        qsizetype i = Blanks(ANameEnd);
        while (!AtTagEnd(i)) {
            TToken token;
            token.Start = i;
            qsizetype j = Name(i, token.Name);
            if (j > i) {
                const qsizetype k = Blanks(j);
                if (At(k) == '=')
                    j = Value(Blanks(k + 1));
            } else {
                while (!IsBlank(At(j)) && !AtTagEnd(j))
                    ++j;
            }
            i = Blanks(j);
            token.End = i;
            ATokens.push_back(std::move(token));
        }
        return i;
    }

private:
    const char *FText;
    qsizetype FSize;
};

} // namespace

TCappedHtml CapStartTagAttributes(const QByteArray &AHtml, int AMaxAttributes, const QSet<QByteArray> &AKept)
{
    TCappedHtml result;
    const TStartTagReader reader(AHtml);
    std::vector<TToken> tokens;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < AHtml.size()) {
        if (AHtml[i] != '<' || !IsLetter(reader.At(i + 1))) {
            ++i;
            continue;
        }
        TCappedStartTag tag;
        const qsizetype nameEnd = reader.Name(i + 1, tag.Name);
        const qsizetype end = reader.Attributes(nameEnd, tokens);
        qsizetype named = 0;
        for (const TToken &token : tokens)
            named += token.Name.isEmpty() ? 0 : 1;
        if (named <= AMaxAttributes) {
            i = end;
            continue;
        }
        result.Html += QByteArrayView(AHtml).sliced(copied, nameEnd - copied);
        tag.Start = result.Html.size() - (nameEnd - i);
        tag.NameEnd = result.Html.size();
        if (!tokens.empty())
            result.Html += QByteArrayView(AHtml).sliced(nameEnd, tokens.front().Start - nameEnd);
        QSet<QByteArray> seen;
        qsizetype index = 0;
        bool keep = true;
        for (const TToken &token : tokens) {
            // A string that is no attribute goes with the attribute before it: one that starts
            // with "=" would give its value to a value-less attribute before the one taken out.
            if (!token.Name.isEmpty()) {
                const bool first = !seen.contains(token.Name);
                keep = index++ < AMaxAttributes || (first && AKept.contains(token.Name));
                if (keep && first) {
                    seen.insert(token.Name);
                    tag.Attributes << token.Name;
                }
            }
            if (keep)
                result.Html += QByteArrayView(AHtml).sliced(token.Start, token.End - token.Start);
        }
        tag.End = result.Html.size();
        result.Tags.push_back(std::move(tag));
        copied = end;
        i = end;
    }
    if (result.Tags.empty())
        result.Html = AHtml;
    else
        result.Html += QByteArrayView(AHtml).sliced(copied);
    return result;
}
