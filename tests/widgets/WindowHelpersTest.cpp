/*
 * Tests the window helpers: where MessageDlgCenter puts its box and what the box shows, form
 * placement and screen clamping, briefly disabling a menu action, which targets ShellOpenFile
 * opens, reading file lists from the clipboard, time-zone offsets and command-line switches.
 * ShowAndPress runs a timer inside the box's modal loop, so the test can record the live box and
 * press a button without a user. ShellOpenFileTest registers a recorder as the URL handler for
 * every scheme it tests, so the tests can check what would have opened without starting any
 * program.
 */
#include "widgets/WindowHelpers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include "support/EventWait.h"

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

using testsupport::ProcessEventsUntil;

// What ShowAndPress saw of one box; Result stays -1 until MessageDlgCenter returns.
struct TShownDialog {
    int Result = -1;
    QPoint Center;
    int Width = 0;
    // Without a window to centre on, this holds the primary screen's centre instead.
    QPoint FormCenter; // of the window the box should centre on, while the box is up
    QString Title;
    QString Text;
    Qt::TextFormat Format = Qt::AutoText;
    // Default-constructed, so it holds no flags until the box has been read.
    Qt::TextInteractionFlags Interaction;
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
};

// Shows MessageDlgCenter, and once the box is up notes where it stands and what it shows,
// and presses the given button.
TShownDialog ShowAndPress(QWidget *form, TMsgDlgType kind, TMsgDlgButtons buttons,
                          QMessageBox::StandardButton press, const QWidget *centreOn = nullptr,
                          const QString &message = QStringLiteral("Move the note to the trash?"),
                          TMsgDlgButtons defaultButton = {})
{
    TShownDialog shown;
    // The timer fires inside the modal loop that MessageDlgCenter enters, so the lambda can read
    // the box before it closes. It must be started before the call because the call returns only
    // after a button is pressed.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Ticks that come before the box exists or is visible are skipped, and polling goes on
        // every 10 ms.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped first, so no later tick reads or clicks again while the box is closing.
        poll.stop();
        shown.Center = box->frameGeometry().center();
        shown.Width = box->width();
        shown.FormCenter = centreOn ? centreOn->frameGeometry().center()
                                    : QGuiApplication::primaryScreen()->geometry().center();
        shown.Title = box->windowTitle();
        shown.Text = box->text();
        shown.Format = box->textFormat();
        shown.Interaction = box->textInteractionFlags();
        // NoButton stands for a box with no default button.
        shown.Default = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        // The pressed button must be one of the buttons passed in.
        box->button(press)->click();
    });
    poll.start();
    shown.Result = MessageDlgCenter(message, kind, buttons, form, defaultButton);
    return shown;
}

// Allows a difference of one pixel on each axis.
void ExpectNear(QPoint actual, QPoint expected)
{
    SCOPED_TRACE(testing::Message() << "centre " << actual.x() << "," << actual.y() << " expected "
                                    << expected.x() << "," << expected.y());
    EXPECT_LE(std::abs(actual.x() - expected.x()), 1) << actual.x() << " vs " << expected.x();
    EXPECT_LE(std::abs(actual.y() - expected.y()), 1) << actual.y() << " vs " << expected.y();
}

} // namespace

// Order matters: with a form given, the box centres on that form. With no form and a hidden main
// form, it centres on the screen. Once the main form is shown, it centres on the main form. After
// the main form is cleared, it falls back to the screen again.
TEST(MessageDlgCenter, CentresOnFormThenShownMainFormThenScreen)
{
    QWidget form;
    // Partly beyond the screen's far corner: the box still centres on the form, where
    // a box left to itself would be pulled onto the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // At 500 x 400 and placed 250 and 200 pixels before the far edges, half of the form hangs off
    // the screen on both axes.
    form.setGeometry(screen.right() - 250, screen.bottom() - 200, 500, 400);
    form.show();
    QWidget mainForm;
    mainForm.setGeometry(300, 200, 400, 300);
    // Lets the geometry changes take effect before any centre is measured.
    QCoreApplication::processEvents();

    const TShownDialog onForm =
        ShowAndPress(&form, TMsgDlgType::mtConfirmation, mbYes | mbNo, QMessageBox::Yes, &form);
    EXPECT_EQ(onForm.Result, mrYes);
    EXPECT_EQ(onForm.Title, "Confirm");
    ExpectNear(onForm.Center, onForm.FormCenter);

    // Registered but not yet shown, which is the case the next call checks.
    SetApplicationMainForm(&mainForm);
    // A hidden main form does not count.
    const TShownDialog hiddenMain = ShowAndPress(nullptr, TMsgDlgType::mtInformation, mbOK, QMessageBox::Ok);
    EXPECT_EQ(hiddenMain.Result, mrOk);
    ExpectNear(hiddenMain.Center, hiddenMain.FormCenter);

    mainForm.show();
    QCoreApplication::processEvents();
    const TShownDialog onMain =
        ShowAndPress(nullptr, TMsgDlgType::mtWarning, mbYes | mbNo | mbCancel, QMessageBox::No, &mainForm);
    EXPECT_EQ(onMain.Result, mrNo);
    ExpectNear(onMain.Center, onMain.FormCenter);
    // Clears the process-wide main form so that the last box and later tests do not centre on it.
    SetApplicationMainForm(nullptr);

    const TShownDialog cancelled = ShowAndPress(nullptr, TMsgDlgType::mtError, mbOK | mbCancel, QMessageBox::Cancel);
    EXPECT_EQ(cancelled.Result, mrCancel);
    EXPECT_EQ(cancelled.Title, "Error");
}

// The message must come back unchanged and unescaped, shown as plain text that can be selected but
// has no clickable links.
TEST(MessageDlgCenter, ShowsMarkUpInTheMessageAsSelectablePlainText)
{
    // Read as mark-up, the image would read /dev/zero for ever.
    const QString hostile = QStringLiteral("<img src=\"/dev/zero\"> x");
    const TShownDialog shown = ShowAndPress(nullptr, TMsgDlgType::mtError, mbOK, QMessageBox::Ok, nullptr, hostile);
    EXPECT_EQ(shown.Result, mrOk);
    EXPECT_EQ(shown.Text, hostile);
    EXPECT_EQ(shown.Format, Qt::PlainText);
    EXPECT_TRUE(shown.Interaction.testFlag(Qt::TextSelectableByMouse));
    EXPECT_FALSE(shown.Interaction.testFlag(Qt::LinksAccessibleByMouse));
}

// Passing mbNo makes No the default while the test still presses Yes, so the result comes from the
// click, not from the default. Without a named default, No is not the default.
TEST(MessageDlgCenter, ANamedDefaultButtonIsTheOneEnterPresses)
{
    const QString question = QStringLiteral("Open it all the same?");
    const TShownDialog named = ShowAndPress(nullptr, TMsgDlgType::mtWarning, mbYes | mbNo, QMessageBox::Yes, nullptr,
                                            question, mbNo);
    EXPECT_EQ(named.Default, QMessageBox::No);
    EXPECT_EQ(named.Result, mrYes);
    const TShownDialog picked =
        ShowAndPress(nullptr, TMsgDlgType::mtWarning, mbYes | mbNo, QMessageBox::No, nullptr, question);
    EXPECT_NE(picked.Default, QMessageBox::No);
    EXPECT_EQ(picked.Result, mrNo);
}

// Expected position is base position + (base size - form size) / 2 in integer division. Case 1:
// 100 + (800 - 300) / 2 = 350 and 50 + 399 / 2 = 249. Case 2: 100 + (-101) / 2 = 100 - 50 = 50,
// where rounding down would give 49.
TEST(WindowPlacement, CenterFormOnFormTruncatesTowardZero)
{
    struct TCase {
        QRect Base;
        QSize Form;
        QPoint Expected;
    };
    const TCase cases[] = {
        {{100, 50, 800, 600}, {300, 201}, {350, 249}},
        // Negative halves round toward zero, not down.
        {{100, 100, 200, 100}, {301, 201}, {50, 50}},
    };
    for (const TCase &c : cases) {
        QWidget base;
        base.setGeometry(c.Base);
        QWidget form;
        form.resize(c.Form);
        CenterFormOnForm(&form, &base);
        EXPECT_EQ(form.pos(), c.Expected) << c.Base.x() << "," << c.Form.width();
    }
}

// With a 200-pixel margin, a form whose position lies past the desktop's width or height is moved
// back to width - 200 or height - 200. A position exactly at the edge, or a negative one, is left
// as it is.
TEST(WindowPlacement, KeepFormOnScreenPullsBackOnlyBeyondTheFarEdges)
{
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const int w = desktop.width();
    const int h = desktop.height();
    struct TCase {
        QPoint Start;
        QPoint Expected;
    };
    const TCase cases[] = {
        {{w + 1000, 10}, {w - 200, 10}},
        {{10, h + 1}, {10, h - 200}},
        {{w + 5, h + 5}, {w - 200, h - 200}},
        {{w, h}, {w, h}},
        {{-100, -50}, {-100, -50}},
    };
    for (const TCase &c : cases) {
        QWidget form;
        form.move(c.Start);
        KeepFormOnScreen(&form, 200);
        EXPECT_EQ(form.pos(), c.Expected) << c.Start.x() << "," << c.Start.y();
    }
    // The section name is the given prefix followed by the virtual desktop's width x height.
    EXPECT_EQ(DesktopSizeSection("EditFormPos"), QStringLiteral("EditFormPos%1x%2").arg(w).arg(h));
}

// Only QAction senders are disabled, and only for the given milliseconds. Any other object passed
// in is left enabled.
TEST(MenuItemDisableLittleTime, DisablesActionForAMomentAndIgnoresOtherSenders)
{
    QAction action;
    MenuItemDisableLittleTime(&action, 30);
    EXPECT_FALSE(action.isEnabled());
    // Runs the event loop until the delayed re-enable has fired.
    EXPECT_TRUE(ProcessEventsUntil([&] { return action.isEnabled(); }));

    QPushButton button;
    button.setEnabled(true);
    MenuItemDisableLittleTime(&button, 30);
    EXPECT_TRUE(button.isEnabled());

    // An action freed before the delay ends is left alone.
    auto gone = std::make_unique<QAction>();
    MenuItemDisableLittleTime(gone.get(), 10);
    // The action is freed before its 10 ms are up. Running the loop past 50 ms lets the pending
    // re-enable come due, and the test passes if nothing touches the freed action.
    gone.reset();
    QElapsedTimer timer;
    timer.start();
    ProcessEventsUntil([&] { return timer.elapsed() > 50; });
}

namespace {

// Each box must be at least as wide as its title text in a bold font plus 100 pixels for the
// frame. The display name is set so the width is known, and is restored at the end.
TEST(MessageDlgCenter, AShortQuestionLeavesRoomForTheWholeTitle)
{
    const QString oldName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Sorvanel"));
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The desktop shows the program's name after the title; the frame adds its icon and
    // three buttons beside it.
    const int titleText = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Confirm \u2014 Sorvanel"));
    constexpr int kFrameButtons = 100;
    for (const QString &question : {QStringLiteral("Move to trash?"), QStringLiteral("Can I delete the shortcut?")}) {
        SCOPED_TRACE(question.toStdString());
        const TShownDialog shown = ShowAndPress(nullptr, TMsgDlgType::mtConfirmation, mbYes | mbCancel,
                                                QMessageBox::Yes, nullptr, question);
        EXPECT_EQ(shown.Result, mrYes);
        EXPECT_GE(shown.Width, titleText + kFrameButtons);
        ExpectNear(shown.Center, shown.FormCenter);
    }
    QGuiApplication::setApplicationDisplayName(oldName);
}

// Stands in for the desktop's handlers, so nothing is really opened.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    // URLs in the order the handler received them.
    QList<QUrl> Opened;
public slots:
    // Must be a slot because QDesktopServices calls the handler by the method name "Open".
    void Open(const QUrl &url) { Opened.append(url); }
};

// SetUp installs the recorder for every listed scheme and TearDown removes each one, so no handler
// outlives the fixture's recorder.
class ShellOpenFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &FRecorder, "Open");
        // A failed ASSERT in SetUp ends the test before its body runs.
        ASSERT_TRUE(FTemp.isValid());
    }
    void TearDown() override
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // Refused schemes get a handler too, so a leak would show instead of starting a program.
    static constexpr const char *kSchemes[] = {"file", "http", "https", "mailto", "evernote",
                                                "javascript", "ftp", "smb", "data"};
    TUrlRecorder FRecorder;
    QTemporaryDir FTemp;
};

} // namespace

// ShellOpenFile accepts existing local files and folders, file URLs without a host, http, https,
// mailto and the program's own scheme. It refuses missing files, other schemes, file URLs naming
// another host and an empty target. Each accepted target is opened exactly once, as the URL
// listed.
TEST_F(ShellOpenFileTest, OpensLocalFilesAndOwnSchemesOnly)
{
    // The space and non-ASCII letter check that the path reaches the handler intact.
    const QString file = FTemp.filePath("note ä.txt");
    // Creates the file empty; the temporary QFile closes it when it is destroyed.
    QFile(file).open(QIODevice::WriteOnly);
    struct TCase {
        QString Target;
        bool Result;
        QUrl Opened; // empty: nothing may be opened
    };
    const TCase cases[] = {
        {file, true, QUrl::fromLocalFile(file)},
        {FTemp.path(), true, QUrl::fromLocalFile(FTemp.path())},
        {QUrl::fromLocalFile(file).toString(), true, QUrl::fromLocalFile(file)},
        {FTemp.filePath("missing.lnk"), false, {}},
        {"https://www.evernote.com/shard/s1/nl/2/abc", true, QUrl("https://www.evernote.com/shard/s1/nl/2/abc")},
        {"http://example.com/", true, QUrl("http://example.com/")},
        {"mailto:someone@example.com", true, QUrl("mailto:someone@example.com")},
        {"evernote:///view/1/s1/abc/abc/", true, QUrl("evernote:///view/1/s1/abc/abc/")},
        {"javascript:alert(1)", false, {}},
        {"ftp://example.com/x", false, {}},
        {"smb://server/share", false, {}},
        {"data:text/html,<b>x</b>", false, {}},
        {"file://otherhost" + file, false, {}},
        {"", false, {}},
    };
    for (const TCase &c : cases) {
        // Cleared for each case, so each check sees only that call.
        FRecorder.Opened.clear();
        EXPECT_EQ(ShellOpenFile(c.Target, QString(), false, "open"), c.Result) << c.Target.toStdString();
        if (c.Opened.isEmpty())
            EXPECT_TRUE(FRecorder.Opened.isEmpty()) << c.Target.toStdString();
        else
            EXPECT_EQ(FRecorder.Opened, QList<QUrl>{c.Opened}) << c.Target.toStdString();
    }
    FRecorder.Opened.clear();
    // Any verb other than "open" is refused, even for an existing file.
    EXPECT_FALSE(ShellOpenFile(file, QString(), false, "print"));
    EXPECT_TRUE(FRecorder.Opened.isEmpty());
}

// With the thread flag set, both calls return true at once and nothing opens yet. Once the event
// loop has run, only the existing folder has been opened and the missing file has been dropped.
TEST_F(ShellOpenFileTest, OnAThreadAnswersTrueAtOnceAndOpensLater)
{
    EXPECT_TRUE(ShellOpenFile(FTemp.filePath("missing.txt"), QString(), true, "open"));
    EXPECT_TRUE(ShellOpenFile(FTemp.path(), QString(), true, "open"));
    EXPECT_TRUE(FRecorder.Opened.isEmpty());
    EXPECT_TRUE(ProcessEventsUntil([&] { return !FRecorder.Opened.isEmpty(); }));
    EXPECT_EQ(FRecorder.Opened, QList<QUrl>{QUrl::fromLocalFile(FTemp.path())});
}

// Only local file URLs are kept, as plain paths, and a 300-character name stays whole. The list is
// replaced, not appended to. Text with no URLs returns false and leaves the list empty.
TEST(ClipboardFileList, ReadsLocalFilesWholeAndClearsTheList)
{
    const QString longName = "/tmp/" + QString(300, u'n') + ".txt";
    // setMimeData hands the QMimeData to the clipboard, which takes ownership.
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile("/home/u/a b.pdf"), QUrl("https://example.com/x"),
                   QUrl::fromLocalFile(longName)});
    QGuiApplication::clipboard()->setMimeData(mime);
    QStringList list{"stale"};
    EXPECT_TRUE(ClipboardFileList(list));
    EXPECT_EQ(list, (QStringList{"/home/u/a b.pdf", longName}));

    QGuiApplication::clipboard()->setText("just text");
    EXPECT_FALSE(ClipboardFileList(list));
    EXPECT_TRUE(list.isEmpty());
}

// Each expected value is the zone's standard offset from UTC, as seconds. The same zone in winter
// and in summer gives the same value.
TEST(SystemHelpers, TimeZoneBiasTimeIsTheStandardOffset)
{
    const QDateTime winter(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC);
    const QDateTime summer(QDate(2024, 7, 15), QTime(12, 0), Qt::UTC);
    struct TCase {
        const char *Zone;
        QDateTime At;
        std::chrono::seconds Expected;
    };
    const TCase cases[] = {
        {"Asia/Tokyo", winter, 9h},
        {"America/New_York", winter, -5h},
        {"America/New_York", summer, -5h}, // daylight saving is not applied
        {"Asia/Kolkata", summer, 5h + 30min},
        {"Europe/Berlin", summer, 1h},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TimeZoneBiasTime(QTimeZone(c.Zone), c.At), c.Expected) << c.Zone;
}

// Argument 0 is skipped, a switch must match a whole argument, and only A-Z and a-z fold case.
TEST(SystemHelpers, HasCmdSwitchComparesArgumentsAfterTheProgramAsciiCaseless)
{
    struct TCase {
        QStringList Args;
        QString Word;
        bool Expected;
    };
    const TCase cases[] = {
        {{"/usr/bin/sorvanel", "/na"}, "/NA", true},
        {{"/usr/bin/sorvanel", "/t", "word"}, "/T", true},
        {{"/NA"}, "/NA", false}, // the program path never matches
        {{"/usr/bin/sorvanel", "/NAX"}, "/NA", false},
        {{"/usr/bin/sorvanel", "/ä"}, "/Ä", false}, // only ASCII letters fold
        {{}, "/t", false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(HasCmdSwitch(c.Word, c.Args), c.Expected) << c.Args.join(' ').toStdString();
    // With a suffix and an empty second argument, the text is the build's version followed by that
    // suffix.
    EXPECT_EQ(VersionText(" x64", ""), QStringLiteral(SORVANEL_VERSION " x64"));
}

#include "WindowHelpersTest.moc"
