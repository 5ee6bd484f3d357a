#pragma once

#include <QPlainTextEdit>

// The new-note editor's content box: plain text in which no line grows longer than the
// editor can lay out without holding the window (NoteEditLines.h). Text put in whole, pasted
// or dropped that would make such a line is refused whole, never cut or rewrapped, and
// the box says why; typing is not limited.
class TContentMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TContentMemo(QWidget *AParent = nullptr);

    // Replaces the text; false, leaving the box as it was, when a line is too long.
    bool SetText(const QString &AText);

signals:
    // Text was not taken; AWhy says why, for the editor's status line.
    void Refused(const QString &AWhy);

protected:
    void insertFromMimeData(const QMimeData *ASource) override;
};
