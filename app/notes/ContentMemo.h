#pragma once

#include <QPlainTextEdit>

// The new-note editor's content box: plain text in which no line grows longer than the
// editor can lay out without holding the window (NoteEditLines.h). Text set whole, pasted
// or dropped from elsewhere that would make such a line is refused whole, never cut or
// rewrapped, and the box says why; typing, and moving the box's own text, is not limited.
class TContentMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TContentMemo(QWidget *AParent = nullptr);

    // Replaces the text, unless a line is too long.
    void SetText(const QString &AText);

signals:
    // Text was not taken; AWhy says why, for the editor's status line.
    void Refused(const QString &AWhy);

protected:
    void insertFromMimeData(const QMimeData *ASource) override;
    void dropEvent(QDropEvent *AEvent) override;

private:
    // Whether AText, put in place of the characters from AStart to AEnd, leaves every line
    // short enough; emits Refused when not.
    bool Fits(const QString &AText, int AStart, int AEnd);

    // A drop being inserted was checked before Qt changed anything, or moves the box's own text.
    bool FDropChecked = false;
};
