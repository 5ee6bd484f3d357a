#include "StatusPanel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

TStatusPanel::TStatusPanel(QWidget *parent) : QLabel(parent)
{
    // Note titles and service texts land here: never read as mark-up.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString TStatusPanel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// Only the width the panel was given: a long text must not widen it (and with it the
// window's smallest width).
QSize TStatusPanel::sizeHint() const
{
    return {minimumWidth(), QLabel::sizeHint().height()};
}

QSize TStatusPanel::minimumSizeHint() const
{
    return sizeHint();
}

bool TStatusPanel::event(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        if (ShownText() != text())
            QToolTip::showText(static_cast<QHelpEvent *>(AEvent)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(AEvent);
}

void TStatusPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), ShownText(), foregroundRole());
}
