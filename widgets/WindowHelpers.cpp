#include "WindowHelpers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcShell, "sorvanel.shell")

QPointer<QWidget> &MainFormSlot()
{
    static QPointer<QWidget> mainForm;
    return mainForm;
}

// A message box that places itself once its final size is known, which happens only
// when it is shown.
class TCenteredMessageBox final : public QMessageBox {
public:
    TCenteredMessageBox(QWidget *parent, const QRect &target) : QMessageBox(parent), FTarget(target) {}

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        WidenToTitle();
        Centre();
    }

    // The box sizes itself to its text and buttons whenever it is shown or laid out anew;
    // a short question would leave the title bar too narrow for its title.
    bool event(QEvent *event) override
    {
        const bool result = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest)
            WidenToTitle();
        return result;
    }

    // The box may still grow once shown (a late layout pass); it stays centred.
    void resizeEvent(QResizeEvent *event) override
    {
        QMessageBox::resizeEvent(event);
        if (isVisible())
            Centre();
    }

private:
    void WidenToTitle()
    {
        if (const int titleWidth = TitleBarWidth(windowTitle()); width() < titleWidth)
            setFixedWidth(titleWidth);
    }

    void Centre()
    {
        const QRect frame = frameGeometry();
        const QRect client = geometry();
        // Integer division truncating toward zero, as the window rectangles are placed.
        const int left = FTarget.left() + (FTarget.width() - frame.width()) / 2;
        const int top = FTarget.top() + (FTarget.height() - frame.height()) / 2;
        // Placed by its client area: the frame's size may only become known later.
        setGeometry(QRect(QPoint(left + client.left() - frame.left(), top + client.top() - frame.top()),
                          client.size()));
    }

    QRect FTarget;
};

struct TButtonKind {
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Standard; // NoButton: a button of our own text
    int Result;
};

// In the order the buttons are laid out.
const TButtonKind kButtonKinds[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::NoButton, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrHelp},
    {mbClose, QMessageBox::Close, mrClose},
};

QString DialogTitle(TMsgDlgType dlgType)
{
    switch (dlgType) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Warning");
    case TMsgDlgType::mtError: return QStringLiteral("Error");
    case TMsgDlgType::mtInformation: return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Confirm");
    case TMsgDlgType::mtCustom: break;
    }
    return QGuiApplication::applicationDisplayName();
}

QMessageBox::Icon DialogIcon(TMsgDlgType dlgType)
{
    switch (dlgType) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

QRect PrimaryScreenRect()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

QRect VirtualDesktopRect()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect();
}

bool AsciiSameText(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = x - u'A' + u'a';
        if (y >= u'A' && y <= u'Z')
            y = y - u'A' + u'a';
        if (x != y)
            return false;
    }
    return true;
}

bool IsOpenableScheme(const QString &scheme)
{
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("mailto"), QStringLiteral("evernote")};
    return schemes.contains(scheme);
}

// What to hand to the desktop for fileName; an empty URL when it is refused or missing.
QUrl ShellTarget(const QString &fileName)
{
    if (fileName.isEmpty())
        return {};
    QString localPath;
    if (fileName.startsWith(u'/')) {
        localPath = fileName;
    } else {
        const QUrl url(fileName);
        const QString scheme = url.scheme().toLower();
        if (scheme.isEmpty()) {
            localPath = fileName;
        } else if (scheme == QLatin1String("file")) {
            if (!url.isValid() || !url.host().isEmpty()) {
                qCWarning(lcShell) << "refused to open a file URL of another host";
                return {};
            }
            localPath = url.toLocalFile();
        } else if (IsOpenableScheme(scheme) && url.isValid()) {
            return url;
        } else {
            // Only the scheme is logged: the rest of a URL may carry private data.
            qCWarning(lcShell) << "refused to open a target of scheme" << scheme;
            return {};
        }
    }
    const QFileInfo info(localPath);
    if (!info.exists())
        return {};
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

} // namespace

void SetApplicationMainForm(QWidget *form)
{
    MainFormSlot() = form;
}

QWidget *ApplicationMainForm()
{
    return MainFormSlot().data();
}

namespace {

void SetMessage(QMessageBox &ABox, const QString &AMsg, TMsgDlgType ADlgType)
{
    ABox.setWindowTitle(DialogTitle(ADlgType));
    ABox.setIcon(DialogIcon(ADlgType));
    // Messages carry service texts and file names: shown as they are, never as mark-up.
    ABox.setTextFormat(Qt::PlainText);
    ABox.setText(AMsg);
    // Addresses and error texts in a message can be selected and copied.
    ABox.setTextInteractionFlags(Qt::TextSelectableByMouse);
}

} // namespace

int MessageDlgCenter(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, QWidget *form,
                     TMsgDlgButtons defaultButton)
{
    QWidget *owner = form;
    QRect target;
    if (form) {
        target = form->frameGeometry();
    } else if (QWidget *mainForm = ApplicationMainForm(); mainForm && mainForm->isVisible()) {
        owner = mainForm;
        target = mainForm->frameGeometry();
    } else {
        target = PrimaryScreenRect();
    }

    TCenteredMessageBox box(owner, target);
    SetMessage(box, msg, dlgType);

    std::vector<std::pair<QAbstractButton *, int>> results;
    for (const TButtonKind &kind : kButtonKinds) {
        if (!buttons.testFlag(kind.Button))
            continue;
        QAbstractButton *button = kind.Standard != QMessageBox::NoButton
            ? static_cast<QAbstractButton *>(box.addButton(kind.Standard))
            : static_cast<QAbstractButton *>(box.addButton(QStringLiteral("&All"), QMessageBox::AcceptRole));
        results.emplace_back(button, kind.Result);
        if (defaultButton.testFlag(kind.Button))
            if (auto *push = qobject_cast<QPushButton *>(button))
                box.setDefaultButton(push);
    }
    if (results.empty())
        results.emplace_back(box.addButton(QMessageBox::Ok), mrOk);

    box.exec();
    const QAbstractButton *clicked = box.clickedButton();
    const auto it = std::find_if(results.begin(), results.end(),
                                 [clicked](const auto &entry) { return entry.first == clicked; });
    return it != results.end() ? it->second : mrCancel;
}

void ShowMessageCenter(const QString &msg, TMsgDlgType dlgType, QWidget *owner)
{
    QRect target;
    if (owner && owner->isVisible() && !owner->isMinimized())
        target = owner->frameGeometry();
    else if (QWidget *mainForm = ApplicationMainForm(); mainForm && mainForm->isVisible())
        target = mainForm->frameGeometry();
    else
        target = PrimaryScreenRect();
    auto *box = new TCenteredMessageBox(owner, target);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    SetMessage(*box, msg, dlgType);
    box->setStandardButtons(QMessageBox::Ok);
    box->show();
}

int TitleBarWidth(const QString &title)
{
    QString shown = title;
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && !shown.endsWith(program))
        shown += QStringLiteral(" \u2014 ") + program;
    QFont font = QApplication::font();
    font.setBold(true);
    constexpr int kIconAndButtons = 140;
    return QFontMetrics(font).horizontalAdvance(shown) + kIconAndButtons;
}

void CenterFormOnForm(QWidget *form, const QWidget *base)
{
    if (!form || !base)
        return;
    const QRect baseRect = base->frameGeometry();
    const QSize size = form->frameGeometry().size();
    form->move(baseRect.left() + (baseRect.width() - size.width()) / 2,
               baseRect.top() + (baseRect.height() - size.height()) / 2);
}

void KeepFormOnScreen(QWidget *form, int margin)
{
    if (!form)
        return;
    // Only the far edges are checked: a window left of or above the desktop stays.
    const QRect desktop = VirtualDesktopRect();
    QPoint pos = form->pos();
    if (pos.x() > desktop.width())
        pos.setX(desktop.width() - margin);
    if (pos.y() > desktop.height())
        pos.setY(desktop.height() - margin);
    if (pos != form->pos())
        form->move(pos);
}

QString DesktopSizeSection(const QString &prefix)
{
    const QRect desktop = VirtualDesktopRect();
    return prefix + QString::number(desktop.width()) + u'x' + QString::number(desktop.height());
}

void MenuItemDisableLittleTime(QObject *sender, int msec)
{
    auto *action = qobject_cast<QAction *>(sender);
    if (!action)
        return;
    action->setEnabled(false);
    // Bound to the action: an action freed in the meantime is simply not touched.
    QTimer::singleShot(std::max(msec, 0), action, [action] { action->setEnabled(true); });
}

bool ShellOpenFile(const QString &fileName, const QString &parameter, bool onThread, const QString &verb)
{
    if (!AsciiSameText(verb, u"open")) {
        qCWarning(lcShell) << "refused the shell verb" << verb;
        return false;
    }
    if (onThread) {
        // Starting the desktop's handler does not block, so the main thread's event
        // loop takes the place of a thread of its own.
        QMetaObject::invokeMethod(
            qApp, [fileName, parameter] { ShellOpenFile(fileName, parameter, false); },
            Qt::QueuedConnection);
        return true;
    }
    const QUrl target = ShellTarget(fileName);
    if (target.isEmpty())
        return false;
    if (!parameter.isEmpty())
        qCDebug(lcShell) << "parameters cannot be handed to the desktop's handler; ignored";
    return QDesktopServices::openUrl(target);
}

bool ClipboardFileList(QStringList &list)
{
    list.clear();
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime || !mime->hasUrls())
        return false;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            list.append(url.toLocalFile());
    }
    return !list.isEmpty();
}

QString GetExeFileVersion()
{
    return QStringLiteral(SORVANEL_VERSION);
}

QString VersionText(const QString &suffix64, const QString &suffix32)
{
    return GetExeFileVersion() + (sizeof(void *) == 8 ? suffix64 : suffix32);
}

std::chrono::seconds TimeZoneBiasTime(const QTimeZone &zone, const QDateTime &at)
{
    return std::chrono::seconds(zone.isValid() ? zone.standardTimeOffset(at) : 0);
}

bool HasCmdSwitch(const QString &word)
{
    return HasCmdSwitch(word, QCoreApplication::arguments());
}

bool HasCmdSwitch(const QString &word, const QStringList &args)
{
    for (qsizetype i = args.size() - 1; i >= 1; --i) {
        if (AsciiSameText(args[i], word))
            return true;
    }
    return false;
}

int WindowStateNumber(Qt::WindowStates AState)
{
    if (AState & Qt::WindowMinimized)
        return 1;
    if (AState & Qt::WindowMaximized)
        return 2;
    return 0;
}

Qt::WindowStates WindowStateFromNumber(int ANumber)
{
    switch (ANumber) {
    case 1: return Qt::WindowMinimized;
    case 2: return Qt::WindowMaximized;
    default: return Qt::WindowNoState;
    }
}
