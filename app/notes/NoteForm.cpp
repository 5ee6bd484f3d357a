/*
 * Shows one INoteView in a top-level window of its own, which deletes itself once closed.
 * Window-wide shortcut actions either trigger the view's popup menu items by object name, and only
 * while they are enabled, or hand the view to OnChangeTab. SetNoteFrame reparents the view's
 * widget into the layout and keeps the window title in step with it. The window bounds are read
 * from and written to WindowPos.ini in the view's note content cache folder, in a section named
 * per desktop size. Closing saves them first, then frees the view's note and emits Closed.
 */
#include "NoteForm.h"

#include "NoteView.h"
#include "AppIcons.h"
#include "WindowPlacement.h"
#include "foundation/CommonLib.h"
#include "foundation/IniFile.h"
#include "widgets/Language.h"
#include "widgets/WindowHelpers.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QString PosSectionPrefix = QStringLiteral("Pos");
const QString MisspeltPosSection = QStringLiteral("Postion");
} // namespace

QString NewNoteFrameName()
{
    // A process-wide counter, so names stay unique even when the clock repeats a value.
    static qint64 last = -1;
    QElapsedTimer clock;
    clock.start();
    // The result never goes below the previous value plus one. For example, two calls within tick
    // 5000 give "NoteFrame5000" and then "NoteFrame5001".
    last = std::max(clock.msecsSinceReference(), last + 1);
    return QStringLiteral("NoteFrame") + QString::number(last);
}

TNoteForm::TNoteForm(TFrameFactory AFrameFactory, QWidget *parent)
    : QWidget(parent, Qt::Window), FFrameFactory(std::move(AFrameFactory))
{
    setObjectName(QStringLiteral("NoteForm"));
    // Closing deletes the window, so holders of a pointer to it must drop it on Closed.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    setWindowIcon(appicons::ProgramIcon());
    resize(628, 442);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    ActFormClose = AddAction(QStringLiteral("ActFormClose"), QStringLiteral("&Close"), QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(ActFormClose, &QAction::triggered, this, &QWidget::close);
    ActChangeTab = AddAction(QStringLiteral("ActChangeTab"), QStringLiteral("&Tab"), QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(ActChangeTab, &QAction::triggered, this, [this] {
        if (INoteView *frame = NoteFrame(); frame && OnChangeTab)
            OnChangeTab(frame);
    });
    // The caption is the action's own name, like the one below; TranslateForm at the end of the
    // constructor runs after every action exists.
    ActAttribute = AddAction(QStringLiteral("ActAttribute"), QStringLiteral("ActAttribute"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    connect(ActAttribute, &QAction::triggered, this, [this] { ClickFrameMenu(QStringLiteral("popAttributeForm")); });
    ActOpenAppLink = AddAction(QStringLiteral("ActOpenAppLink"), QStringLiteral("ActOpenAppLink"),
                               QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
    connect(ActOpenAppLink, &QAction::triggered, this, [this] { ClickFrameMenu(QStringLiteral("popOpenAppLink")); });
    ActCopyAppLink = AddAction(QStringLiteral("ActCopyAppLink"), QStringLiteral("ActCopyAppLink"),
                               QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L));
    connect(ActCopyAppLink, &QAction::triggered, this, [this] { ClickFrameMenu(QStringLiteral("popCopyAppLink")); });

    TranslateForm(this, QStringLiteral("NoteForm"));
}

TNoteForm::~TNoteForm() = default;

QAction *TNoteForm::AddAction(const QString &AName, const QString &ACaption, const QKeySequence &AKey)
{
    auto *action = new QAction(ACaption, this);
    action->setObjectName(AName);
    action->setShortcut(AKey);
    // The keys work anywhere in this window. The view's menu items only display the same keys, so
    // these actions are what fire them.
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    return action;
}

void TNoteForm::ClickFrameMenu(const QString &AItemName)
{
    INoteView *frame = NoteFrame();
    if (!frame)
        return;
    // A key whose menu item is greyed out for the current note does nothing.
    if (QAction *item = frame->MenuAction(AItemName); item && item->isEnabled())
        item->trigger();
}

INoteView *TNoteForm::NoteFrame() const
{
    // FNoteFrame is a QPointer that becomes null once the view's widget is destroyed, so the raw
    // FNoteView is never handed out after that.
    return FNoteFrame ? FNoteView : nullptr;
}

void TNoteForm::SetNoteFrame(INoteView *AFrame)
{
    if (FNoteFrame) {
        // Stops the old view's title changes from renaming this window.
        disconnect(FNoteFrame, &QWidget::windowTitleChanged, this, nullptr);
        // The old widget is taken from the layout only while this window is still its parent; a
        // view already moved into a tab is left alone.
        if (FNoteFrame->parentWidget() == this)
            layout()->removeWidget(FNoteFrame);
    }
    FNoteView = AFrame;
    FNoteFrame = AFrame ? AFrame->Widget() : nullptr;
    if (!FNoteFrame)
        return;
    // The parent is set before the layout takes the widget. Qt hides a widget on setParent, hence
    // the explicit show.
    FNoteFrame->setParent(this);
    layout()->addWidget(FNoteFrame);
    FNoteFrame->show();
    setWindowTitle(AFrame->Title());
    connect(FNoteFrame, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
}

INoteView *TNoteForm::CreateNoteFrame()
{
    if (!FFrameFactory)
        return nullptr;
    INoteView *frame = FFrameFactory();
    if (!frame)
        return nullptr;
    // Each view gets a fresh unique name before it is placed in this window.
    frame->Widget()->setObjectName(NewNoteFrameName());
    frame->Widget()->setParent(this);
    return frame;
}

void TNoteForm::Active()
{
    show();
    if (windowState() & Qt::WindowMinimized)
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

QString TNoteForm::PosIniFilePath() const
{
    INoteView *frame = NoteFrame();
    // Without a view, or without a note in it, there is no file path, and both loading and saving
    // are skipped.
    if (!frame)
        return {};
    const QString dir = frame->NoteContentCacheDir();
    if (dir.isEmpty())
        return {};
    return JoinPathParts({dir, QStringLiteral("WindowPos.ini")});
}

void TNoteForm::PosIniLoad()
{
    const QString path = PosIniFilePath();
    if (path.isEmpty())
        return;
    TIniFile ini(path);
    const QString section = DesktopSizeSection(PosSectionPrefix);
    LoadWindowBounds(ini, section, this);
}

void TNoteForm::PosIniSave()
{
    const QString path = PosIniFilePath();
    if (path.isEmpty())
        return;
    const int state = WindowStateNumber(windowState());
    if (state == 1)
        return;
    // Creates the cache folder if it does not exist yet, so the ini file can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    TIniFile ini(path);
    const QString section = DesktopSizeSection(PosSectionPrefix);
    SaveWindowBounds(ini, section, this);
    // A section under the name MisspeltPosSection is removed on each save.
    if (ini.SectionExists(MisspeltPosSection))
        ini.EraseSection(MisspeltPosSection);
}

void TNoteForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Acts only when the window has just become the active one, not when it loses activation.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    INoteView *frame = NoteFrame();
    // A view with no note loaded is not reported.
    if (frame && frame->EvernoteItem() && OnActivateNote)
        OnActivateNote(frame);
}

void TNoteForm::closeEvent(QCloseEvent *event)
{
    if (INoteView *frame = NoteFrame()) {
        // PosIniFilePath depends on the view's note cache folder, so the position must be saved
        // before the note is freed.
        PosIniSave();
        frame->FreeEvernoteItem();
    }
    event->accept();
    // Emitted after the close is accepted. The window is deleted after that because of
    // WA_DeleteOnClose.
    emit Closed(this);
}
