#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class INoteView;
class TNoteForm;
class TNotePageControl;
class TNoteTabSheet;
class TTavroEvernoteItem;

// What the note tabs need of the rest of the program; every member may be empty.
struct TNoteTabsHooks {
    // A new empty note view; without it new tabs and windows hold none.
    std::function<INoteView *()> CreateFrame;
    std::function<QString(const TTavroEvernoteItem *)> ItemGuid;
    std::function<qint32(const TTavroEvernoteItem *)> ItemUpdateSequenceNum;
    // Makes the note of a link for the first enabled account (or its linked notebook) the
    // link names, away from the main thread, and hands it to ADone on the main thread; none
    // when no account matches or the note cannot be fetched. ADone may never run when the
    // program moves on meanwhile (accounts reloaded, window gone).
    using TNoteItemReady = std::function<void(std::shared_ptr<TTavroEvernoteItem>)>;
    std::function<void(qint32 AUserId, const QString &AShard, const QString &ANoteGuid, const QString &ASharedGuid,
                       TNoteItemReady ADone)>
        CreateNoteItemFromGuid;
    // Selects the note in the visible result list when it is there.
    std::function<void(TTavroEvernoteItem *)> FindResultListNoteSelect;
    // Empties both result lists and the result note objects.
    std::function<void()> ClearResultLists;
    // Whether the "Evernote resource dir" item shows in views made for tabs.
    std::function<bool()> DebuggerAttached;
};

// The note tabs of the main window and the note windows: making them with their
// views, moving a view between a tab and a window with its scroll position, finding
// the view that shows a note, opening notes, and closing. Main thread only.
class TNoteTabs : public QObject {
    Q_OBJECT

public:
    explicit TNoteTabs(TNotePageControl *APageControl, QObject *parent = nullptr);
    ~TNoteTabs() override;

    TNoteTabsHooks Hooks;

    TNotePageControl *NotePageControl() const { return FPageControl; }
    // Open note windows, oldest first.
    QList<TNoteForm *> NoteForms() const;

    TNoteTabSheet *AddTabsheet(INoteView *ANoteFrame = nullptr);
    TNoteForm *AddFrameForm(INoteView *ANoteFrame = nullptr);
    void UpdateTabWidth();
    void CloseTabSheet(TNoteTabSheet *ATabSheet);
    INoteView *NoteFrameByTab(TNoteTabSheet *ATabSheet) const;
    INoteView *ActiveNoteFrame() const;
    INoteView *FindNoteFrame(const QString &AGuid) const;
    void CloseAllFrame();
    void NoteFrameBrowserReload();
    INoteView *OpenNoteByNoteItem(TTavroEvernoteItem *ANoteItem, bool ANewTab, bool AWindow);
    // A view that shows the note already comes to the front and is the result. Otherwise
    // the note is fetched first and opened once it is there; the result is then none.
    INoteView *OpenNoteByGuid(qint32 Userid, const QString &Shard, const QString &NoteGuid,
                              const QString &SharedGuid, bool ANewTab, bool AWindow);

    // Container operations of a view.
    void Active(INoteView *AFrame);
    void ChangeTabToWindow(INoteView *AFrame);
    void ChangeWindowToTab(INoteView *AFrame);
    // The view's close button: its window closes; its tab closes unless it is the last.
    void CloseFrame(INoteView *AFrame);

    TNoteTabSheet *TabSheetOf(INoteView *AFrame) const;
    TNoteForm *NoteFormOf(INoteView *AFrame) const;

    // The tab width for a page control of that width with that many tabs.
    static int TabWidthFor(int APageControlWidth, int ATabCount);

private:
    TNoteTabSheet *TabSheet(int AIndex) const;
    TNoteForm *CreateNoteForm(INoteView *ANoteFrame);
    INoteView *NewFrame();
    void NotePageControlChange();
    void SetActivePageQuietly(QWidget *APage);
    void FreeFrame(INoteView *AFrame);
    // Sets the carried position once the moved view is in place, unless it is gone by then.
    void ApplyCarriedScroll(INoteView *AFrame, qint32 X, qint32 Y);

    TNotePageControl *FPageControl;
    QList<QPointer<TNoteForm>> FForms;
    int FQuiet = 0;
};
