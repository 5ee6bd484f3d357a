/*
 * Runs one note conversion inside the converter process and frames its exchange with the parent.
 * ConverterArguments and ReadConverterArguments write and read the same six fixed arguments. The
 * text travels as raw UTF-16 code units, and the answer comes back as a kind byte followed by
 * UTF-8. ConvertNoteContent checks a post against size and DTD limits; a preview only converts.
 */
#include "NoteConversion.h"

#include "EnmlDtd.h"
#include "foundation/CommonLib.h"

#include <Limits_constants.h>

namespace {

// The first byte of an encoded answer; DecodeConverterAnswer rejects any other leading byte.
constexpr char BodyKind = 'B';
constexpr char RefusalKind = 'R';

QString PurposeName(TConversionPurpose APurpose)
{
    return APurpose == TConversionPurpose::Post ? QStringLiteral("post") : QStringLiteral("preview");
}

} // namespace

QString ContentSizeProblem(qint64 ABytes)
{
    const qint64 most = evernote::limits::g_Limits_constants.EDAM_NOTE_CONTENT_LEN_MAX;
    // The bound is inclusive: content of exactly the maximum passes with an empty problem.
    if (ABytes <= most)
        return {};
    return QStringLiteral("The note's content is %1 bytes after conversion; the service takes at most %2.")
        .arg(FormatThousands(ABytes), FormatThousands(most));
}

TConvertedContent ConvertNoteContent(const QString &AText, TMarkdownDialect ADialect, TConversionPurpose APurpose)
{
    TConvertedContent result;
    // A text the converter would take too long on is refused in words, for a preview too.
    const QString body = ContentToEnmlBody(AText, ADialect, result.Problem);
    if (!result.Problem.isEmpty())
        return result;
    if (APurpose == TConversionPurpose::Post) {
        // The size is measured on the whole document in UTF-8, declaration and DOCTYPE included,
        // with no media lines.
        const QByteArray document = EnmlDocument(body, {}).toUtf8();
        // The service refuses a longer content with an error code alone; the user learns why here.
        result.Problem = ContentSizeProblem(document.size());
        if (!result.Problem.isEmpty())
            return result;
        // The service refuses what the DTD does not allow; such a body is our converter's fault.
        if (const QString problem = EnmlValidationErrors(document); !problem.isEmpty()) {
            result.Problem = QStringLiteral("The note cannot be posted: the program made a note body that the "
                                            "service would refuse (%1).")
                                 .arg(problem);
            return result;
        }
    }
    // Reached only when every check left Problem empty, so Ok never comes with a problem.
    result.Ok = true;
    result.Body = body;
    return result;
}

QStringList ConverterArguments(TMarkdownDialect ADialect, TConversionPurpose APurpose, int AMemoryMiB)
{
    return {QStringLiteral("--dialect"), QString::number(int(ADialect)), QStringLiteral("--purpose"),
            PurposeName(APurpose), QStringLiteral("--memory-mib"), QString::number(AMemoryMiB)};
}

bool ReadConverterArguments(const QStringList &AArguments, TConverterOptions &AOptions)
{
    // Order is fixed: flags at indexes 0, 2 and 4, values after each; extra or reordered arguments
    // fail.
    if (AArguments.size() != 6 || AArguments[0] != QLatin1String("--dialect") ||
        AArguments[2] != QLatin1String("--purpose") || AArguments[4] != QLatin1String("--memory-mib"))
        return false;
    bool dialectRead = false;
    const int dialect = AArguments[1].toInt(&dialectRead);
    bool memoryRead = false;
    const int memory = AArguments[5].toInt(&memoryRead);
    // Dialect 0 to 2 covers MarkdownDialectOf's cases, 0 giving None; memory below 16 MiB is
    // refused.
    if (!dialectRead || dialect < 0 || dialect > 2 || !memoryRead || memory < 16)
        return false;
    if (AArguments[3] == PurposeName(TConversionPurpose::Post))
        AOptions.Purpose = TConversionPurpose::Post;
    else if (AArguments[3] == PurposeName(TConversionPurpose::Preview))
        AOptions.Purpose = TConversionPurpose::Preview;
    else
        return false;
    AOptions.Dialect = MarkdownDialectOf(dialect);
    AOptions.MemoryMiB = memory;
    return true;
}

QByteArray EncodeConverterText(const QString &AText)
{
    // Each code unit's two bytes in host order; "ab" gives 4 bytes.
    return QByteArray(reinterpret_cast<const char *>(AText.utf16()), AText.size() * qsizetype(sizeof(char16_t)));
}

QString DecodeConverterText(const QByteArray &ABytes)
{
    // An odd last byte is no code unit: it cannot come from EncodeConverterText.
    return QString(reinterpret_cast<const QChar *>(ABytes.constData()), ABytes.size() / qsizetype(sizeof(char16_t)));
}

QByteArray EncodeConverterAnswer(const TConvertedContent &AContent)
{
    // A body "x" becomes "Bx"; a refusal is 'R' plus its problem text.
    return (AContent.Ok ? BodyKind : RefusalKind) + (AContent.Ok ? AContent.Body : AContent.Problem).toUtf8();
}

bool DecodeConverterAnswer(const QByteArray &ABytes, TConvertedContent &AContent)
{
    if (ABytes.isEmpty() || (ABytes[0] != BodyKind && ABytes[0] != RefusalKind))
        return false;
    // Cleared first so the field not written stays empty.
    AContent = {};
    AContent.Ok = ABytes[0] == BodyKind;
    (AContent.Ok ? AContent.Body : AContent.Problem) = QString::fromUtf8(ABytes.constData() + 1, ABytes.size() - 1);
    return true;
}
