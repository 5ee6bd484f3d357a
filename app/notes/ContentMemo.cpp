#include "ContentMemo.h"

#include "NoteEditLines.h"
#include "widgets/Language.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

TContentMemo::TContentMemo(QWidget *AParent) : QPlainTextEdit(AParent) {}

bool TContentMemo::Fits(const QString &AText, int AStart, int AEnd)
{
    // The text joins what stays of the line before AStart and of the line after AEnd.
    const QTextBlock first = document()->findBlock(AStart);
    const QTextBlock last = document()->findBlock(AEnd);
    const qsizetype head = AStart - first.position();
    const qsizetype tail = last.position() + last.length() - 1 - AEnd;
    if (LongestLine(AText, head, tail) <= NoteEditLineMaxChars())
        return true;
    emit Refused(LoadLangString(QStringLiteral("NoteEditForm"), QStringLiteral("LineTooLong"),
                                QStringLiteral("The text was not taken: it has a line longer than the editor can "
                                               "show (%1 characters at most)."))
                     .arg(NoteEditLineMaxChars()));
    return false;
}

void TContentMemo::SetText(const QString &AText)
{
    if (Fits(AText, 0, document()->characterCount() - 1))
        setPlainText(AText);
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
    if (!FDropChecked && !Fits(text, cursor.selectionStart(), cursor.selectionEnd()))
        return;
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TContentMemo::dropEvent(QDropEvent *AEvent)
{
    // Text dragged from elsewhere is checked before Qt inserts it, and a refused drop is
    // ignored, so that a source that moves its text keeps it. The box's own text dragged
    // within it is an edit like typing: Qt has already removed a moved selection when it
    // inserts, and a refusal then would lose it.
    const bool own = AEvent->source() == viewport();
    if (!own && AEvent->mimeData() && AEvent->mimeData()->hasText()) {
        const int at = cursorForPosition(AEvent->position().toPoint()).position();
        if (!Fits(AEvent->mimeData()->text(), at, at)) {
            AEvent->setDropAction(Qt::IgnoreAction);
            AEvent->ignore();
            return;
        }
    }
    FDropChecked = true;
    QPlainTextEdit::dropEvent(AEvent);
    FDropChecked = false;
}
