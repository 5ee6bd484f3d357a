// The settings dialog: the record, the INI keys and the two pattern lists.
#include "app/GuiMainForm.h"
#include "app/SetupForm.h"
#include "evernote/JsonFile.h"
#include "foundation/IniFile.h"
#include "support/Accelerators.h"
#include "support/ConfigFolder.h"
#include "support/MessageBoxCloser.h"
#include "support/NamedChild.h"
#include "support/ScopedEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using testsupport::NamedChild;
using testsupport::TBoxCloser;

// The default lists exactly as the program folder holds them: leading mark bytes and CR LF line
// ends. The dialog shows them without the mark and with LF only, and the first save writes them
// back in this byte form.
const QByteArray kDateList = "\xEF\xBB\xBF(\\d{4})-(\\d\\d)-(\\d\\d)\r\n";
const QByteArray kTimeList = "\xEF\xBB\xBF(\\d\\d):(\\d\\d)(?::(\\d\\d))?\r\n";

} // namespace

// Fixture that points the INI file and the two user pattern lists into "pref" and the two default
// lists into "program". Only the defaults exist at the start, so every test sees the first-run
// case unless it writes pref files itself.
class SetupFormTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The files a save writes go into "pref". They are absent here, so the lists are read from
        // the program defaults until the first OK.
        QDir().mkpath(PathOf("pref"));
        Files = {PathOf("pref/Sorvanel.ini"), PathOf("pref/date.reg.txt"), PathOf("pref/time.reg.txt"),
                 PathOf("program/date.reg.txt"), PathOf("program/time.reg.txt")};
        WriteFile("program/date.reg.txt", kDateList);
        WriteFile("program/time.reg.txt", kTimeList);
    }

    // Follows the order the dialog needs: record values go into the controls first, then the
    // SetDateTime options and the pattern lists are read from the files. The caller owns the form,
    // so a test can drop it and open a fresh one.
    std::unique_ptr<TSetupForm> Open(const TSorvanelConfig &AConfig)
    {
        auto form = std::make_unique<TSetupForm>(Files);
        form->ConfigToControls(AConfig);
        form->LoadSetTimeOptions();
        return form;
    }

    TSetupFiles Files;
};

TEST_F(SetupFormTest, ControlsCarryTheRecordAndOkStoresEveryField)
{
    TSorvanelConfig config = DefaultSorvanelConfig();
    // config.searchWordsWaitMSec = 0 is the lower edge and must survive the round trip unchanged.
    config.searchMax = 5000; // beyond the range: stored as the maximum
    config.searchWordsWaitMSec = 0;
    config.logLevel = 2;
    config.displaySeconds = true;
    auto form = Open(config);
    // The spin box clamps 5000 to its maximum of 2500, and the record later receives this clamped
    // value rather than its own 5000.
    EXPECT_EQ(NamedChild<QSpinBox>(*form, "SearchMaxEdit")->value(), 2500);
    EXPECT_EQ(NamedChild<QSpinBox>(*form, "SearchWaitEdit")->value(), 0);
    EXPECT_EQ(NamedChild<QSpinBox>(*form, "SearchLimitEdit")->singleStep(), 10);
    EXPECT_EQ(NamedChild<QSpinBox>(*form, "SearchLimitEdit")->minimum(), 10);
    EXPECT_EQ(NamedChild<QComboBox>(*form, "LogLevelComboBox")->currentIndex(), 2);
    EXPECT_TRUE(NamedChild<QCheckBox>(*form, "DisplaySecondCheckBox")->isChecked());
    // With no pref list, the memo shows the program default with the mark removed and CR LF turned
    // into LF.
    EXPECT_EQ(NamedChild<QPlainTextEdit>(*form, "RegExpDateMemo")->toPlainText(), "(\\d{4})-(\\d\\d)-(\\d\\d)\n");
    // With no INI entry, PastDateOnly shows checked and AlwaysCreatedEqUpdated unchecked.
    EXPECT_TRUE(NamedChild<QCheckBox>(*form, "PastDateOnlyDefaultCheckBox")->isChecked());
    EXPECT_FALSE(NamedChild<QCheckBox>(*form, "AlwaysCreatedEqUpdatedCheckBox")->isChecked());

    // setValue clamps 300 to the field's maximum, so the record receives 250.
    NamedChild<QSpinBox>(*form, "SearchFirstCountEdit")->setValue(300);
    NamedChild<QCheckBox>(*form, "ScrollPosSaveCheckBox")->setChecked(true);
    // Text made only of spaces counts as blank.
    NamedChild<QLineEdit>(*form, "EvernoteResourceCacheFolderEdit")->setText("  ");
    // accept() only closes the dialog. ControlsToConfig is a separate call that copies the control
    // values into the record.
    form->accept();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    form->ControlsToConfig(config);
    EXPECT_EQ(config.searchMax, 2500);
    EXPECT_EQ(config.searchFirstCount, 250);
    EXPECT_EQ(config.searchWordsWaitMSec, 0);
    EXPECT_TRUE(config.scrollPosSave);
    EXPECT_EQ(config.logLevel, 2);
    // A blank folder text becomes the default, the variable not expanded.
    EXPECT_EQ(config.EvernoteResourceCachePath, "%APPDATA%/Evernote/resource-cache");
}

TEST_F(SetupFormTest, CancelAfterEditingEverythingChangesNothing)
{
    // A pref INI with PastDateOnly=0 and a user date list without a mark, so the dialog must show
    // these and not the defaults.
    WriteFile("pref/Sorvanel.ini", "[SetDateTime]\nPastDateOnly=0\n");
    WriteFile("pref/date.reg.txt", "(x)(y)(z)\n");
    // Byte snapshot of the INI file, used to prove that Cancel rewrites nothing.
    const QByteArray ini = ReadFile(Files.IniFile);
    TSorvanelConfig config = DefaultSorvanelConfig();
    const TSorvanelConfig before = config;

    TSetupForm form(Files);
    form.ConfigToControls(config);
    // Checked before LoadSetTimeOptions. When there are clashes, the streamed message lists each
    // one on its own line.
    EXPECT_TRUE(testsupport::WindowAcceleratorClashes(&form).isEmpty())
        << testsupport::WindowAcceleratorClashes(&form).join('\n').toStdString();
    form.LoadSetTimeOptions();
    EXPECT_FALSE(NamedChild<QCheckBox>(form, "PastDateOnlyDefaultCheckBox")->isChecked());
    EXPECT_EQ(NamedChild<QPlainTextEdit>(form, "RegExpDateMemo")->toPlainText(), "(x)(y)(z)\n");
    NamedChild<QSpinBox>(form, "SearchMaxEdit")->setValue(10);
    NamedChild<QCheckBox>(form, "UseEvernoteResourceCacheCheckBox")->setChecked(false);
    NamedChild<QCheckBox>(form, "AlwaysCreatedEqUpdatedCheckBox")->setChecked(true);
    NamedChild<QPlainTextEdit>(form, "RegExpDateMemo")->setPlainText("changed");
    NamedChild<QPlainTextEdit>(form, "RegExpTimeMemo")->setPlainText("changed");
    // exec() runs its own event loop. The zero-delay timer fires inside that loop and clicks the
    // real Cancel button, so the button's own path is the one exercised.
    QTimer::singleShot(0, &form, [&] { NamedChild<QPushButton>(form, "CancelButton")->click(); });
    EXPECT_EQ(form.exec(), QDialog::Rejected);

    EXPECT_EQ(config, before);
    EXPECT_EQ(ReadFile(Files.IniFile), ini);
    EXPECT_EQ(ReadFile(Files.DateList), "(x)(y)(z)\n");
    // Cancel neither copied the time list to pref nor touched the default.
    EXPECT_FALSE(QFileInfo::exists(Files.TimeList));
    EXPECT_EQ(ReadFile(Files.TimeListDefault), kTimeList);
}

TEST_F(SetupFormTest, FirstOkCopiesTheDefaultListsWithMarkAndCrLf)
{
    auto form = Open(DefaultSorvanelConfig());
    auto *timeMemo = NamedChild<QPlainTextEdit>(*form, "RegExpTimeMemo");
    // An appended line shows that edits are written back, each line ending in CR LF.
    timeMemo->setPlainText(timeMemo->toPlainText() + "(\\d\\d)時(\\d\\d)分");
    NamedChild<QCheckBox>(*form, "AlwaysCreatedEqUpdatedCheckBox")->setChecked(true);
    form->accept();
    ASSERT_EQ(form->result(), QDialog::Accepted);
    // The untouched date list is still copied to pref on the first OK, byte for byte the default.
    EXPECT_EQ(ReadFile(Files.DateList), kDateList);
    EXPECT_EQ(ReadFile(Files.TimeList), kTimeList + QByteArray("(\\d\\d)時(\\d\\d)分\r\n"));
    const TIniFile ini(Files.IniFile);
    EXPECT_EQ(ini.ReadString("SetDateTime", "AlwaysCreatedEqUpdated", ""), "1");
    EXPECT_EQ(ini.ReadString("SetDateTime", "PastDateOnly", ""), "1");

    // From now on the preference folder's lists are the ones shown.
    WriteFile("program/date.reg.txt", "\xEF\xBB\xBFother\r\n");
    form = Open(DefaultSorvanelConfig());
    EXPECT_EQ(NamedChild<QPlainTextEdit>(*form, "RegExpDateMemo")->toPlainText(), "(\\d{4})-(\\d\\d)-(\\d\\d)\n");
    EXPECT_TRUE(NamedChild<QPlainTextEdit>(*form, "RegExpTimeMemo")->toPlainText().contains("時"));
    // Read back from the INI file that the first OK wrote.
    EXPECT_TRUE(NamedChild<QCheckBox>(*form, "AlwaysCreatedEqUpdatedCheckBox")->isChecked());
}

TEST_F(SetupFormTest, MissingDefaultListsGiveEmptyListsAndTheDialogStillOpens)
{
    QFile::remove(Files.DateListDefault);
    QFile::remove(Files.TimeListDefault);
    auto form = Open(DefaultSorvanelConfig());
    EXPECT_TRUE(NamedChild<QPlainTextEdit>(*form, "RegExpDateMemo")->toPlainText().isEmpty());
    form->accept();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // Even an empty list is written, holding the mark alone.
    EXPECT_EQ(ReadFile(Files.DateList), "\xEF\xBB\xBF");
}

TEST_F(SetupFormTest, BadPatternWarnsNamesTheLineAndWritesNothing)
{
    auto form = Open(DefaultSorvanelConfig());
    NamedChild<QPlainTextEdit>(*form, "RegExpTimeMemo")->setPlainText("(\\d\\d):(\\d\\d)\n\n([0-9]+\n");
    NamedChild<QCheckBox>(*form, "PastDateOnlyDefaultCheckBox")->setChecked(false);
    // Collects the text of each message box shown while it lives.
    TBoxCloser boxes;
    form->accept();
    EXPECT_NE(form->result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].contains("time.reg.txt")) << boxes.Texts[0].toStdString();
    EXPECT_TRUE(boxes.Texts[0].contains("line 3")) << boxes.Texts[0].toStdString();
    // On a bad pattern the dialog switches to the page that holds the list.
    EXPECT_EQ(NamedChild<QTabWidget>(*form, "SetupPageControl")->currentWidget(),
              NamedChild<QWidget>(*form, "SetupSheetSetTime"));
    // The check comes before any write, so the changed checkbox does not reach the INI file
    // either.
    EXPECT_FALSE(QFileInfo::exists(Files.IniFile));
    EXPECT_FALSE(QFileInfo::exists(Files.DateList));
    EXPECT_FALSE(QFileInfo::exists(Files.TimeList));
    // The user's edits stay for mending.
    EXPECT_TRUE(NamedChild<QPlainTextEdit>(*form, "RegExpTimeMemo")->toPlainText().contains("([0-9]+"));
}

TEST_F(SetupFormTest, UnwritableFolderWarnsAndLeavesEveryFileAsItWas)
{
    WriteFile("pref/Sorvanel.ini", "[Theme]\nStyle=GLOW\n");
    const QByteArray ini = ReadFile(Files.IniFile);
    // The time list's folder cannot take files (a file stands in its place; this holds
    // for root too), so the INI file and the date list, written first, are put back.
    WriteFile("blocked", "x");
    // Only the time list's path is redirected, so its write is the one that fails, after the INI
    // file and the date list have been written.
    Files.TimeList = PathOf("blocked/time.reg.txt");
    auto form = Open(DefaultSorvanelConfig());
    NamedChild<QCheckBox>(*form, "AlwaysCreatedEqUpdatedCheckBox")->setChecked(true);
    TBoxCloser boxes;
    form->accept();
    EXPECT_NE(form->result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].contains(Files.TimeList));
    EXPECT_EQ(ReadFile(Files.IniFile), ini);
    // The date list, created by this same save, is removed again rather than left behind.
    EXPECT_FALSE(QFileInfo::exists(Files.DateList));
    EXPECT_TRUE(NamedChild<QCheckBox>(*form, "AlwaysCreatedEqUpdatedCheckBox")->isChecked());
}

TEST_F(SetupFormTest, LogLevelOutsideTheListShowsNoChoiceAndIsKept)
{
    TSorvanelConfig config = DefaultSorvanelConfig();
    config.logLevel = 7;
    auto form = Open(config);
    // 7 matches no item, so the combo shows index -1. ControlsToConfig then keeps the record's
    // value, and it takes the index only once a choice is made.
    EXPECT_EQ(NamedChild<QComboBox>(*form, "LogLevelComboBox")->currentIndex(), -1);
    form->ControlsToConfig(config);
    EXPECT_EQ(config.logLevel, 7);
    NamedChild<QComboBox>(*form, "LogLevelComboBox")->setCurrentIndex(1);
    form->ControlsToConfig(config);
    EXPECT_EQ(config.logLevel, 1);
}

TEST_F(SetupFormTest, CacheCheckBoxEnablesFolderAndBrowse)
{
    TSorvanelConfig config = DefaultSorvanelConfig();
    testsupport::ScopedEnv env;
    env.Set("SORVANEL_TEST_CACHE", PathOf("evercache").toUtf8());
    // The record holds a variable reference. The browse start below is the expanded path.
    config.EvernoteResourceCachePath = "%SORVANEL_TEST_CACHE%";
    auto form = Open(config);
    EXPECT_TRUE(NamedChild<QLineEdit>(*form, "EvernoteResourceCacheFolderEdit")->isEnabled());
    EXPECT_TRUE(NamedChild<QPushButton>(*form, "BrowseButton")->isEnabled());

    QString start, caption;
    // Replaces the folder dialog: it records the caption and start folder and returns a fixed
    // path.
    form->ChooseFolder = [&](QWidget *, const QString &ACaption, const QString &AStart) {
        caption = ACaption;
        start = AStart;
        return PathOf("chosen");
    };
    NamedChild<QPushButton>(*form, "BrowseButton")->click();
    EXPECT_EQ(start, PathOf("evercache"));
    EXPECT_EQ(caption, "Select the official Evernote resource cache folder.");
    EXPECT_EQ(NamedChild<QLineEdit>(*form, "EvernoteResourceCacheFolderEdit")->text(), PathOf("chosen"));

    // Unchecking disables both controls, yet the chosen path is still stored with the flag off.
    NamedChild<QCheckBox>(*form, "UseEvernoteResourceCacheCheckBox")->click();
    EXPECT_FALSE(NamedChild<QLineEdit>(*form, "EvernoteResourceCacheFolderEdit")->isEnabled());
    EXPECT_FALSE(NamedChild<QPushButton>(*form, "BrowseButton")->isEnabled());
    form->ControlsToConfig(config);
    EXPECT_FALSE(config.useEvernoteResourceCache);
    EXPECT_EQ(config.EvernoteResourceCachePath, PathOf("chosen"));
}

// The main window's "&Option..." command: OK saves "config.json" and applies it.
class OptionCommandTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();
        FPref = PrefDir();
        WriteFile("program/date.reg.txt", kDateList);
        WriteFile("program/time.reg.txt", kTimeList);
        TMainFormOptions options;
        // options.Arguments is set as a main window option before the form is built.
        options.Arguments = {"/NA"};
        options.ProgramDir = PathOf("program");
        options.WorkerStopBound = 300ms;
        Form = std::make_unique<TGuiMainForm>(options);
    }
    // The window is destroyed before the folder fixture tears down its files.
    void TearDown() override
    {
        Form.reset();
        ConfigFolderTest::TearDown();
    }
    // Runs the command, letting ADrive work on the dialog once it shows.
    void RunOption(const std::function<void(TSetupForm &)> &ADrive)
    {
        bool driven = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (auto *form = qobject_cast<TSetupForm *>(QApplication::activeModalWidget()); form && !driven) {
                driven = true;
                ADrive(*form);
            }
        });
        timer.start(20);
        Form->OptionCommand();
        // Proves the dialog was actually found and driven, not skipped.
        EXPECT_TRUE(driven);
    }

    QString FPref;
    std::unique_ptr<TGuiMainForm> Form;
};

TEST_F(OptionCommandTest, OkSavesAndAppliesCancelLeavesAlone)
{
    RunOption([](TSetupForm &AForm) {
        NamedChild<QSpinBox>(AForm, "SearchWaitEdit")->setValue(1200);
        NamedChild<QPushButton>(AForm, "CancelButton")->click();
    });
    // 500 is the unchanged default, because Cancel applied nothing.
    EXPECT_EQ(Form->Config().searchWordsWaitMSec, 500);
    EXPECT_FALSE(QFileInfo::exists(FPref + "/config.json"));
    EXPECT_FALSE(QFileInfo::exists(FPref + "/date.reg.txt"));

    RunOption([](TSetupForm &AForm) {
        NamedChild<QSpinBox>(AForm, "SearchWaitEdit")->setValue(1200);
        NamedChild<QPushButton>(AForm, "OKButton")->click();
    });
    EXPECT_EQ(Form->Config().searchWordsWaitMSec, 1200);
    // OK also applies the value to the main window's find-wait timer.
    EXPECT_EQ(Form->FindWaitTimer()->interval(), 1200);
    TSorvanelConfig stored;
    ASSERT_EQ(LoadJsonRecord(FPref + "/config.json", stored).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(stored.searchWordsWaitMSec, 1200);
    // The first OK also copied the default date list into the preference folder.
    EXPECT_EQ(ReadFile(FPref + "/date.reg.txt"), kDateList);
}

TEST_F(OptionCommandTest, ConfigThatCannotBeWrittenWarnsButApplies)
{
    // A link into a folder that does not exist: no one can write there, root included.
    ASSERT_TRUE(QFile::link(PathOf("missing/config.json"), FPref + "/config.json"));
    // Proves the link alone makes saving fail before the dialog runs.
    ASSERT_FALSE(Form->SaveConfig());
    TBoxCloser boxes;
    RunOption([](TSetupForm &AForm) {
        NamedChild<QSpinBox>(AForm, "SearchWaitEdit")->setValue(700);
        NamedChild<QPushButton>(AForm, "OKButton")->click();
    });
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].contains("config.json"));
    // The warning does not stop the new value from being applied.
    EXPECT_EQ(Form->FindWaitTimer()->interval(), 700);
}

TEST_F(SetupFormTest, EveryTextFitsOnBothPages)
{
    auto form = Open(DefaultSorvanelConfig());
    // The form is shown so that layout gives real widget sizes.
    form->show();
    for (QWidget *page :
         {NamedChild<QWidget>(*form, "SetupSheetFinder"), NamedChild<QWidget>(*form, "SetupSheetSetTime")}) {
        NamedChild<QTabWidget>(*form, "SetupPageControl")->setCurrentWidget(page);
        QCoreApplication::processEvents();
        for (QWidget *control : page->findChildren<QWidget *>()) {
            // Only labels and buttons are checked; their whole text must fit and stay inside the
            // page.
            if (!qobject_cast<QLabel *>(control) && !qobject_cast<QAbstractButton *>(control))
                continue;
            EXPECT_GE(control->width(), control->sizeHint().width()) << control->objectName().toStdString();
            EXPECT_TRUE(page->rect().contains(control->geometry())) << control->objectName().toStdString();
        }
        // A look at the page when asked for (screenshots under a real display).
        if (const QByteArray shot = qgetenv("SORVANEL_SETUP_SHOT"); !shot.isEmpty())
            form->grab().save(QString::fromUtf8(shot) + "-" + page->objectName() + ".png");
    }
    // The dialog must open at no less than 599 by 500.
    EXPECT_GE(form->width(), 599);
    EXPECT_GE(form->height(), 500);
}
