/*
 * Keeps note views either as tabs of the page control or as top-level note windows, and moves a
 * view between the two with its scroll position. Views come from Hooks.CreateFrame. A sheet holds
 * its view as its frame and a window holds it through SetNoteFrame, so TabSheetOf and NoteFormOf
 * find a view's container from its parent widget. The counter FQuiet mutes the page control's
 * currentChanged while tabs are added, removed or switched here, so only other switches reach
 * NotePageControlChange. Windows are tracked by guarded pointers and leave FForms when they report
 * Closed.
 */
#include "NoteTabs.h"

#include "NoteForm.h"
#include "NotePageControl.h"
#include "NoteView.h"

#include <QTimer>

#include <algorithm>

namespace {

INoteView *ViewOf(QWidget *AWidget)
{
    // A dynamic_cast because INoteView is not a QObject; the result is null for a null widget or
    // one that does not implement the interface.
    return dynamic_cast<INoteView *>(AWidget);
}

} // namespace

TNoteTabs::TNoteTabs(TNotePageControl *APageControl, QObject *parent) : QObject(parent), FPageControl(APageControl)
{
    // Switches made inside a quiet section never select the note in the result list.
    connect(FPageControl, &QTabWidget::currentChanged, this, [this] {
        if (FQuiet == 0)
            NotePageControlChange();
    });
    connect(FPageControl, &TNotePageControl::Resized, this, &TNoteTabs::UpdateTabWidth);
}

TNoteTabs::~TNoteTabs()
{
    // Windows are top-level and have no owner that frees them; closed ones wait for a
    // deferred delete that may never run once the program ends.
    for (const QPointer<TNoteForm> &form : std::as_const(FForms))
        delete form.data();
}

QList<TNoteForm *> TNoteTabs::NoteForms() const
{
    QList<TNoteForm *> result;
    // A window deleted before its Closed signal leaves a null guarded pointer, which is skipped
    // here.
    for (const QPointer<TNoteForm> &form : FForms)
        if (form)
            result.append(form);
    return result;
}

TNoteTabSheet *TNoteTabs::TabSheet(int AIndex) const
{
    return qobject_cast<TNoteTabSheet *>(FPageControl->widget(AIndex));
}

void TNoteTabs::SetActivePageQuietly(QWidget *APage)
{
    // A counter rather than a flag, so that quiet sections may nest.
    ++FQuiet;
    FPageControl->setCurrentWidget(APage);
    --FQuiet;
}

INoteView *TNoteTabs::NewFrame()
{
    if (!Hooks.CreateFrame)
        return nullptr;
    INoteView *frame = Hooks.CreateFrame();
    if (frame)
        frame->Widget()->setObjectName(NewNoteFrameName());
    return frame;
}

// ---- tabs ---------------------------------------------------------------------

TNoteTabSheet *TNoteTabs::AddTabsheet(INoteView *ANoteFrame)
{
    auto *sheet = new TNoteTabSheet;
    INoteView *frame = ANoteFrame;
    // Only views made here get the resource-dir setting; a view passed in keeps its own.
    if (!frame) {
        frame = NewFrame();
        if (frame)
            frame->SetEvernoteResourceDirVisible(Hooks.DebuggerAttached && Hooks.DebuggerAttached());
    }
    // Adding the first tab and setCurrentIndex both emit currentChanged; muted so opening a tab
    // selects nothing in the result list.
    ++FQuiet;
    const int index = FPageControl->addTab(sheet, frame ? frame->Title() : QString());
    if (frame) {
        sheet->SetFrame(frame->Widget());
        // The sheet is the connection's context, so the link ends with the sheet. The index is
        // looked up on each change because other tabs may have shifted it.
        connect(frame->Widget(), &QWidget::windowTitleChanged, sheet, [this, sheet](const QString &ATitle) {
            const int i = FPageControl->indexOf(sheet);
            if (i >= 0)
                FPageControl->setTabText(i, ATitle);
        });
    }
    FPageControl->setCurrentIndex(index);
    --FQuiet;
    UpdateTabWidth();
    return sheet;
}

int TNoteTabs::TabWidthFor(int APageControlWidth, int ATabCount)
{
    if (ATabCount <= 0)
        return TNoteTabBar::DefaultTabWidth;
    // 50 pixels stay free and the rest is shared, capped at the default. For example, width 650
    // and 3 tabs give (650 - 50) / 3 = 200, unless DefaultTabWidth is smaller.
    return std::min(TNoteTabBar::DefaultTabWidth, (APageControlWidth - 50) / ATabCount);
}

void TNoteTabs::UpdateTabWidth()
{
    FPageControl->NoteTabBar()->SetFixedTabWidth(TabWidthFor(FPageControl->width(), FPageControl->count()));
}

void TNoteTabs::FreeFrame(INoteView *AFrame)
{
    if (!AFrame)
        return;
    // The note is released while its widget still exists, so the view can save its scroll position
    // first.
    AFrame->FreeEvernoteItem();
    delete AFrame->Widget();
}

void TNoteTabs::CloseTabSheet(TNoteTabSheet *ATabSheet)
{
    const int index = FPageControl->indexOf(ATabSheet);
    if (index < 0)
        return;
    // For a tab that is not first, its left neighbour becomes current before removal and the
    // result list follows it.
    if (index > 0) {
        SetActivePageQuietly(FPageControl->widget(index - 1));
        NotePageControlChange();
    }
    // Null once the view has moved to a window, since the sheet's frame was cleared; the view then
    // survives the tab's close.
    FreeFrame(NoteFrameByTab(ATabSheet));
    // Removing the first tab lets the control choose the next page without a change event.
    ++FQuiet;
    FPageControl->removeTab(FPageControl->indexOf(ATabSheet));
    --FQuiet;
    // removeTab only takes the page out of the control, so the sheet is deleted here.
    delete ATabSheet;
}

INoteView *TNoteTabs::NoteFrameByTab(TNoteTabSheet *ATabSheet) const
{
    return ATabSheet ? ViewOf(ATabSheet->Frame()) : nullptr;
}

INoteView *TNoteTabs::ActiveNoteFrame() const
{
    return NoteFrameByTab(qobject_cast<TNoteTabSheet *>(FPageControl->currentWidget()));
}

void TNoteTabs::NotePageControlChange()
{
    INoteView *frame = ActiveNoteFrame();
    if (frame && frame->EvernoteItem() && Hooks.FindResultListNoteSelect)
        Hooks.FindResultListNoteSelect(frame->EvernoteItem());
}

// ---- note windows -------------------------------------------------------------

TNoteForm *TNoteTabs::AddFrameForm(INoteView *ANoteFrame)
{
    return CreateNoteForm(ANoteFrame);
}

TNoteForm *TNoteTabs::CreateNoteForm(INoteView *ANoteFrame)
{
    // The window gets a factory so it can make a view of its own when none is passed.
    auto *form = new TNoteForm([this] { return Hooks.CreateFrame ? Hooks.CreateFrame() : nullptr; });
    form->OnActivateNote = [this](INoteView *AFrame) {
        if (Hooks.FindResultListNoteSelect)
            Hooks.FindResultListNoteSelect(AFrame->EvernoteItem());
    };
    form->OnChangeTab = [this](INoteView *AFrame) { ChangeWindowToTab(AFrame); };
    connect(form, &TNoteForm::Closed, this, [this](TNoteForm *AForm) {
        FForms.removeIf([AForm](const QPointer<TNoteForm> &f) { return f == AForm; });
    });
    FForms.append(form);

    INoteView *frame = ANoteFrame;
    if (frame) {
        // Clearing the sheet's frame keeps a later CloseTabSheet from freeing the view that now
        // belongs to the window.
        if (TNoteTabSheet *sheet = TabSheetOf(frame))
            sheet->SetFrame(nullptr);
    } else {
        frame = form->CreateNoteFrame();
    }
    form->SetNoteFrame(frame);
    // The kept position is loaded before the window first shows.
    form->PosIniLoad();
    form->show();
    return form;
}

TNoteTabSheet *TNoteTabs::TabSheetOf(INoteView *AFrame) const
{
    if (!AFrame)
        return nullptr;
    // A view counts as in a tab only while its parent is a sheet that still holds it and is still
    // in the page control.
    auto *sheet = qobject_cast<TNoteTabSheet *>(AFrame->Widget()->parentWidget());
    return sheet && sheet->Frame() == AFrame->Widget() && FPageControl->indexOf(sheet) >= 0 ? sheet : nullptr;
}

TNoteForm *TNoteTabs::NoteFormOf(INoteView *AFrame) const
{
    if (!AFrame)
        return nullptr;
    auto *form = qobject_cast<TNoteForm *>(AFrame->Widget()->parentWidget());
    return form && form->NoteFrame() == AFrame ? form : nullptr;
}

// ---- container operations -----------------------------------------------------

void TNoteTabs::Active(INoteView *AFrame)
{
    // A tab is tried before a window; a view in neither is left alone.
    if (TNoteTabSheet *sheet = TabSheetOf(AFrame))
        SetActivePageQuietly(sheet);
    else if (TNoteForm *form = NoteFormOf(AFrame))
        form->Active();
}

void TNoteTabs::ApplyCarriedScroll(INoteView *AFrame, qint32 X, qint32 Y)
{
    // A negative coordinate marks a position that GetWebViewScrollPos could not report.
    if (X < 0 || Y < 0)
        return;
    // The browser keeps its page when the view changes parent, so no wait for a new
    // view: the position is set once the move's events have run, and not at all when
    // the view is freed meanwhile (the timer dies with its context).
    QTimer::singleShot(0, AFrame->Widget(), [AFrame, X, Y] { AFrame->SetWebViewScrollPos(X, Y); });
}

void TNoteTabs::ChangeTabToWindow(INoteView *AFrame)
{
    if (!AFrame || !AFrame->EvernoteItem())
        return;
    // A view already in a window is only brought to the front.
    if (TNoteTabSheet *sheet = TabSheetOf(AFrame)) {
        qint32 x = -1, y = -1;
        if (!AFrame->GetWebViewScrollPos(x, y))
            x = y = -1;
        // At least one tab stays: with a single tab, an empty one is added before the view's tab
        // closes, so the count goes from 1 to 2 and back to 1.
        if (FPageControl->count() == 1)
            AddTabsheet(nullptr);
        // The window must take the view first; CloseTabSheet then finds no frame and frees nothing
        // of it.
        CreateNoteForm(AFrame);
        CloseTabSheet(sheet);
        ApplyCarriedScroll(AFrame, x, y);
    }
    Active(AFrame);
}

void TNoteTabs::ChangeWindowToTab(INoteView *AFrame)
{
    TNoteForm *form = NoteFormOf(AFrame);
    if (form) {
        qint32 x = -1, y = -1;
        if (!AFrame->GetWebViewScrollPos(x, y))
            x = y = -1;
        // The window's position is saved while it still holds the note.
        form->PosIniSave();
        AddTabsheet(AFrame);
        // Without its view the window's close saves and releases nothing.
        form->SetNoteFrame(nullptr);
        form->close();
        AFrame->SetTitle(AFrame->Title());
        ApplyCarriedScroll(AFrame, x, y);
    }
    Active(AFrame);
}

void TNoteTabs::CloseFrame(INoteView *AFrame)
{
    if (TNoteForm *form = NoteFormOf(AFrame)) {
        form->close();
        return;
    }
    TNoteTabSheet *sheet = TabSheetOf(AFrame);
    // With fewer than two tabs the last tab stays open.
    if (sheet && FPageControl->count() >= 2)
        CloseTabSheet(sheet);
}

// ---- finding, opening, closing ------------------------------------------------

INoteView *TNoteTabs::FindNoteFrame(const QString &AGuid) const
{
    // Tabs are searched from the last, then windows from the newest, so where a note shows twice
    // the later one is returned.
    for (int i = FPageControl->count() - 1; i >= 0; --i) {
        INoteView *frame = NoteFrameByTab(TabSheet(i));
        if (frame && frame->Guid() == AGuid)
            return frame;
    }
    const QList<TNoteForm *> forms = NoteForms();
    for (auto it = forms.crbegin(); it != forms.crend(); ++it) {
        INoteView *frame = (*it)->NoteFrame();
        if (frame && frame->Guid() == AGuid)
            return frame;
    }
    return nullptr;
}

INoteView *TNoteTabs::OpenNoteByNoteItem(TTavroEvernoteItem *ANoteItem, bool ANewTab, bool AWindow)
{
    if (!ANoteItem || !Hooks.ItemGuid)
        return nullptr;
    INoteView *frame = FindNoteFrame(Hooks.ItemGuid(ANoteItem));
    if (frame) {
        // The view reloads only when its copy's update sequence number differs from the item's.
        if (frame->EvernoteItem() && Hooks.ItemUpdateSequenceNum
            && frame->NoteUpdateSequenceNum() != Hooks.ItemUpdateSequenceNum(ANoteItem))
            frame->ReloadNote();
        // A request for a window or a tab moves the view only when it sits in the other kind of
        // container.
        if (AWindow && TabSheetOf(frame))
            ChangeTabToWindow(frame);
        else if (ANewTab && NoteFormOf(frame))
            ChangeWindowToTab(frame);
        else
            Active(frame);
        return frame;
    }
    // With neither flag the note replaces the one in the active tab, and nothing opens when there
    // is no active view.
    if (ANewTab)
        frame = NoteFrameByTab(AddTabsheet(nullptr));
    else if (AWindow)
        frame = AddFrameForm(nullptr)->NoteFrame();
    else
        frame = ActiveNoteFrame();
    if (frame) {
        frame->LoadEvernoteItem(ANoteItem, false);
        // A window takes the position kept for this note.
        if (TNoteForm *form = NoteFormOf(frame))
            form->PosIniLoad();
    }
    return frame;
}

INoteView *TNoteTabs::OpenNoteByGuid(qint32 Userid, const QString &Shard, const QString &NoteGuid,
                                     const QString &SharedGuid, bool ANewTab, bool AWindow)
{
    if (INoteView *frame = FindNoteFrame(NoteGuid)) {
        Active(frame);
        return frame;
    }
    if (!Hooks.CreateNoteItemFromGuid)
        return nullptr;
    // The fetch finishes later, so the callback checks that this object still exists.
    QPointer<TNoteTabs> self(this);
    Hooks.CreateNoteItemFromGuid(Userid, Shard, NoteGuid, SharedGuid,
                                 [self, ANewTab, AWindow](std::shared_ptr<TTavroEvernoteItem> AItem) {
                                     // The view makes its own copy, so the item goes when this returns.
                                     if (self && AItem)
                                         self->OpenNoteByNoteItem(AItem.get(), ANewTab, AWindow);
                                 });
    return nullptr;
}

void TNoteTabs::CloseAllFrame()
{
    // Windows close from the newest, then tabs from the last so lower indices stay valid; one
    // empty tab is added so the control is never left empty.
    const QList<TNoteForm *> forms = NoteForms();
    for (auto it = forms.crbegin(); it != forms.crend(); ++it)
        (*it)->close();
    for (int i = FPageControl->count() - 1; i >= 0; --i)
        CloseTabSheet(TabSheet(i));
    AddTabsheet(nullptr);
    if (Hooks.ClearResultLists)
        Hooks.ClearResultLists();
}

void TNoteTabs::NoteFrameBrowserReload()
{
    for (int i = FPageControl->count() - 1; i >= 0; --i)
        if (INoteView *frame = NoteFrameByTab(TabSheet(i)))
            frame->ReloadBrowser();
    const QList<TNoteForm *> forms = NoteForms();
    for (auto it = forms.crbegin(); it != forms.crend(); ++it)
        if (INoteView *frame = (*it)->NoteFrame())
            frame->ReloadBrowser();
}
