#pragma once

#include <QLabel>

// One panel of the main window's status bar. It keeps the width it is given whatever
// text it shows, so the panels beside it stay where they are; a text too long for it is
// cut with an ellipsis, and its whole text shows as the tooltip.
class TStatusPanel : public QLabel {
    Q_OBJECT

public:
    explicit TStatusPanel(QWidget *parent = nullptr);

    // The text as it is painted: the whole text, or its start and an ellipsis.
    QString ShownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
};
