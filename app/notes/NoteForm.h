#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class INoteView;

// A note window: one note view in a window of its own with its own task-bar entry.
// Its position is kept per note and per desktop size in the note's "WindowPos.ini".
class TNoteForm : public QWidget {
    Q_OBJECT

public:
    // Makes a new empty view for CreateNoteFrame; the window names and places it.
    using TFrameFactory = std::function<INoteView *()>;

    explicit TNoteForm(TFrameFactory AFrameFactory = {}, QWidget *parent = nullptr);
    ~TNoteForm() override;

    INoteView *NoteFrame() const;
    // Places the view in the window (or lets go of it with none) and takes its title.
    void SetNoteFrame(INoteView *AFrame);
    // A new view from the factory, named like every note view, filling the window.
    INoteView *CreateNoteFrame();

    // Shows the window, restoring it when minimised, and brings it to the front.
    void Active();
    void PosIniLoad();
    void PosIniSave();
    QString PosIniFilePath() const;

    // Runs when the window becomes active while its view holds a note.
    std::function<void(INoteView *)> OnActivateNote;
    // Ctrl+T: the container moves the view into a tab.
    std::function<void(INoteView *)> OnChangeTab;

signals:
    // The window has closed; it is freed soon after.
    void Closed(TNoteForm *AForm);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *AddAction(const QString &AName, const QString &ACaption, const QKeySequence &AKey);
    void ClickFrameMenu(const QString &AItemName);

    TFrameFactory FFrameFactory;
    QPointer<QWidget> FNoteFrame;
    INoteView *FNoteView = nullptr;

    QAction *ActFormClose = nullptr;
    QAction *ActChangeTab = nullptr;
    QAction *ActAttribute = nullptr;
    QAction *ActOpenAppLink = nullptr;
    QAction *ActCopyAppLink = nullptr;
};

// A component name for a new note view: "NoteFrame" and the millisecond tick count,
// unique in this process also for two views made within one tick.
QString NewNoteFrameName();

