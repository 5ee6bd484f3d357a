#include "ContentMemo.h"

#include "NoteEditLines.h"
#include "widgets/Language.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

QString TooLongText()
{
    return LoadLangString(QStringLiteral("NoteEditForm"), QStringLiteral("LineTooLong"),
                          QStringLiteral("The text was not taken: it has a line longer than the editor can show "
                                         "(%1 characters at most)."))
        .arg(NoteEditLineMaxChars());
}

} // namespace

TContentMemo::TContentMemo(QWidget *AParent) : QPlainTextEdit(AParent) {}

bool TContentMemo::SetText(const QString &AText)
{
    if (LongestLine(AText) > NoteEditLineMaxChars()) {
        emit Refused(TooLongText());
        return false;
    }
    setPlainText(AText);
    return true;
}

void TContentMemo::insertFromMimeData(const QMimeData *ASource)
{
    if (!ASource || !ASource->hasText()) {
        QPlainTextEdit::insertFromMimeData(ASource);
        return;
    }
    // The plain text itself goes in, so what is checked is what the box holds after (Qt
    // would read a "text/markdown" offer as Markdown and join its lines).
    const QString text = ASource->text();
    QTextCursor cursor = textCursor();
    // The text replaces the selection and joins what stays of the line before it and of
    // the line after it.
    const QTextBlock first = document()->findBlock(cursor.selectionStart());
    const QTextBlock last = document()->findBlock(cursor.selectionEnd());
    const qsizetype head = cursor.selectionStart() - first.position();
    const qsizetype tail = last.position() + last.length() - 1 - cursor.selectionEnd();
    if (LongestLine(text, head, tail) > NoteEditLineMaxChars()) {
        emit Refused(TooLongText());
        return;
    }
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}
