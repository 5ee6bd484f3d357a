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

// One attribute as the parser reads it, with the blanks after it; a string the parser skips as
// no attribute has no name.
struct TToken {
    qsizetype Start = 0;
    qsizetype End = 0;
    qsizetype NameStart = 0;
    qsizetype NameEnd = 0;
    bool HasName() const { return NameEnd > NameStart; }
};

// Reads the start tag at "<" + letter the way htmlParseStartTag does. A NUL ends the text
// for the parser as the text's end does.
class TStartTagReader {
public:
    explicit TStartTagReader(const QByteArray &AText) : FText(AText.constData()), FSize(AText.size()) {}

    char At(qsizetype AIndex) const { return AIndex < FSize ? FText[AIndex] : '\0'; }

    // Past the name at AIndex (unchanged when there is none).
    qsizetype NameEnd(qsizetype AIndex) const
    {
        if (!IsNameStart(At(AIndex)))
            return AIndex;
        qsizetype i = AIndex;
        while (i - AIndex < MaxNameLength && IsNameChar(At(i)))
            ++i;
        return i;
    }

    // The name from AStart to AEnd in lower case, as the parser keeps it.
    void LowerName(qsizetype AStart, qsizetype AEnd, QByteArray &AName) const
    {
        AName.resize(AEnd - AStart);
        for (qsizetype i = AStart; i < AEnd; ++i)
            AName[i - AStart] = FText[i] >= 'A' && FText[i] <= 'Z' ? char(FText[i] + ('a' - 'A')) : FText[i];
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

    // The token at AIndex, which is no tag end.
    TToken Token(qsizetype AIndex) const
    {
        TToken token;
        token.Start = token.NameStart = AIndex;
        qsizetype j = token.NameEnd = NameEnd(AIndex);
        if (token.HasName()) {
            const qsizetype k = Blanks(j);
            if (At(k) == '=')
                j = Value(Blanks(k + 1));
        } else {
            while (!IsBlank(At(j)) && !AtTagEnd(j))
                ++j;
        }
        token.End = Blanks(j);
        return token;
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
    QByteArray name;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < AHtml.size()) {
        if (AHtml[i] != '<' || !IsLetter(reader.At(i + 1))) {
            ++i;
            continue;
        }
        const qsizetype nameEnd = reader.NameEnd(i + 1);
        const qsizetype first = reader.Blanks(nameEnd);
        qsizetype end = first;
        qsizetype named = 0;
        while (!reader.AtTagEnd(end)) {
            const TToken token = reader.Token(end);
            named += token.HasName() ? 1 : 0;
            end = token.End;
        }
        if (named <= AMaxAttributes) {
            i = end;
            continue;
        }
        TCappedStartTag tag;
        tag.SourceStart = i;
        tag.SourceEnd = end;
        tag.SourceCount = named;
        reader.LowerName(i + 1, nameEnd, tag.Name);
        result.Html += QByteArrayView(AHtml).sliced(copied, first - copied);
        tag.Start = result.Html.size() - (first - i);
        tag.NameEnd = tag.Start + (nameEnd - i);
        QSet<QByteArray> seen;
        qsizetype index = 0;
        bool keep = true;
        for (qsizetype at = first; at < end;) {
            const TToken token = reader.Token(at);
            // A string that is no attribute goes with the attribute before it: one that starts
            // with "=" would give its value to a value-less attribute before the one taken out.
            if (token.HasName()) {
                reader.LowerName(token.NameStart, token.NameEnd, name);
                const bool firstOfName = !seen.contains(name);
                keep = index++ < AMaxAttributes || (firstOfName && AKept.contains(name));
                if (keep && firstOfName) {
                    seen.insert(name);
                    tag.Attributes << name;
                }
            }
            if (keep)
                result.Html += QByteArrayView(AHtml).sliced(token.Start, token.End - token.Start);
            at = token.End;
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
