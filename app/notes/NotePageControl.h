#pragma once

#include <QPoint>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

class QFontMetrics;
class QMimeData;

// One note tab: the page that holds a note view (or none).
class TNoteTabSheet : public QWidget {
    Q_OBJECT

public:
    explicit TNoteTabSheet(QWidget *parent = nullptr);
    // The view the tab holds; null when it holds none.
    QWidget *Frame() const { return FFrame; }
    void SetFrame(QWidget *AFrame);

private:
    QPointer<QWidget> FFrame;
};

// The note tabs' bar: tabs of one fixed width with captions drawn by ourselves (the
// active one bold, cut at the end without ellipsis), and only the active tab can be
// dragged onto another place.
class TNoteTabBar : public QTabBar {
    Q_OBJECT

public:
    static constexpr int DefaultTabWidth = 200;
    static constexpr char DragMimeType[] = "application/x-sorvanel-notetab";

    explicit TNoteTabBar(QWidget *parent = nullptr);

    int FixedTabWidth() const { return FTabWidth; }
    void SetFixedTabWidth(int AWidth);

    // The caption cut one character at a time from its end until it is narrower than
    // ARectWidth - 8; at least one character stays.
    static QString FitCaption(const QString &ACaption, const QFontMetrics &AMetrics, int ARectWidth);

    // A drag starts only from the active tab, once the pointer moved past the system's
    // drag threshold.
    bool DragStarts(const QPoint &APressPos, const QPoint &AMovePos) const;
    bool AcceptsDropAt(const QPoint &APos) const;
    // Moves the active tab onto the tab under APos; false when nothing changed.
    bool DropAt(const QPoint &APos);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    int TabIndexAt(const QPoint &APos) const;
    bool IsOwnDrag(const QMimeData *AData) const;

    int FTabWidth = DefaultTabWidth;
    bool FPressedOnActive = false;
    QPoint FPressPos;
};

// The main window's note page control with our tab bar.
class TNotePageControl : public QTabWidget {
    Q_OBJECT

public:
    explicit TNotePageControl(QWidget *parent = nullptr);
    TNoteTabBar *NoteTabBar() const { return FTabBar; }

signals:
    void Resized();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TNoteTabBar *FTabBar;
};
