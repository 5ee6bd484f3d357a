#pragma once

#include <QString>
#include <QtGlobal>

class QAction;
class QWidget;
class TTavroEvernoteItem;

// What the note tabs and note windows need of a note view. A view is a QWidget that
// also implements this interface; the containers parent it, name it and free it.
// Setting the title also sets the widget's windowTitle, whose change signal gives the
// tab or window its caption.
class INoteView {
public:
    virtual ~INoteView() = default;

    virtual QWidget *Widget() = 0;
    // GUID of the note last loaded; empty for a view that never held one.
    virtual QString Guid() const = 0;
    virtual QString Title() const = 0;
    virtual void SetTitle(const QString &ATitle) = 0;

    // The view's own copy of its note, or none.
    virtual TTavroEvernoteItem *EvernoteItem() const = 0;
    virtual qint32 NoteUpdateSequenceNum() const = 0;
    // The copy's content cache folder; empty without a note.
    virtual QString NoteContentCacheDir() const = 0;

    // The view makes its own copy of AItem; the caller keeps its object.
    virtual void LoadEvernoteItem(TTavroEvernoteItem *AItem, bool AForceUpdate) = 0;
    // Loads the view's own copy again, fetching the page anew.
    virtual void ReloadNote() = 0;
    // Saves the scroll position when that setting is on, then drops the copy.
    virtual void FreeEvernoteItem() = 0;
    virtual void ReloadBrowser() = 0;
    // False while the page has reported no position.
    virtual bool GetWebViewScrollPos(qint32 &X, qint32 &Y) = 0;
    virtual void SetWebViewScrollPos(qint32 X, qint32 Y) = 0;

    // A worker is using the view's copy: nothing else may read it meanwhile.
    virtual bool NoteBusy() const { return false; }

    // The view's menu command of that object name ("popOpenAppLink", ...), or none.
    virtual QAction *MenuAction(const QString &AName) const = 0;
    virtual void SetEvernoteResourceDirVisible(bool AVisible) = 0;
};
