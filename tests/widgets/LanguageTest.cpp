#include "Language.h"

#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

const QString Fixture = QStringLiteral(SORVANEL_TEST_DATA "/LanguageTest.language");

// A window with one control of every kind the translator knows, built with its
// English texts.
struct TTestWindow {
    QMainWindow Form;
    QLabel *TitleLabel;
    QLabel *EmptyLabel;
    QPushButton *OkButton;
    QLineEdit *SearchBox;
    QTreeWidget *ResultList;
    QComboBox *SortCombo;
    QComboBox *EmptyCombo;
    QGroupBox *ModeGroup;
    QRadioButton *Report;
    QRadioButton *Summary;
    QCheckBox *NestedCheck;
    QCheckBox *Untranslated;
    QTabWidget *Tabs;
    QMenu *FileMenu;
    QAction *Open;
    QAction *Exit;
    QMenu *Recent;
    QAction *RecentOne;
    QAction *Copy;

    TTestWindow()
    {
        Form.setObjectName("TestForm");
        Form.setWindowTitle("Test window");
        auto *central = new QWidget(&Form);
        auto *layout = new QVBoxLayout(central);
        Form.setCentralWidget(central);
        auto add = [&](auto *widget, const char *name) {
            widget->setObjectName(name);
            layout->addWidget(widget);
            return widget;
        };
        TitleLabel = add(new QLabel("&Title:"), "TitleLabel");
        TitleLabel->setToolTip("Title of the note");
        EmptyLabel = add(new QLabel, "EmptyLabel");
        OkButton = add(new QPushButton("OK"), "OkButton");
        SearchBox = add(new QLineEdit, "SearchBox");
        SearchBox->setPlaceholderText("Search");
        ResultList = add(new QTreeWidget, "ResultList");
        ResultList->setHeaderLabels({"Title", "Created", "Updated"});
        SortCombo = add(new QComboBox, "SortCombo");
        SortCombo->addItem("Newest", 2);
        SortCombo->addItem("Oldest", 1);
        SortCombo->setCurrentIndex(1);
        EmptyCombo = add(new QComboBox, "EmptyCombo");
        EmptyCombo->addItems({"a", "b"});
        ModeGroup = add(new QGroupBox("Mode"), "ModeGroup");
        auto *modeLayout = new QVBoxLayout(ModeGroup);
        Report = new QRadioButton("Report");
        Summary = new QRadioButton("Summary");
        modeLayout->addWidget(Report);
        modeLayout->addWidget(Summary);
        auto *panel = add(new QWidget, "OptionsPanel");
        NestedCheck = new QCheckBox("Nested", panel);
        NestedCheck->setObjectName("NestedCheck");
        Untranslated = add(new QCheckBox("Keep"), "Untranslated");
        Tabs = add(new QTabWidget, "Tabs");
        auto *page = new QWidget;
        page->setObjectName("FirstPage");
        Tabs->addTab(page, "First");

        Form.menuBar()->setObjectName("MainMenu");
        FileMenu = Form.menuBar()->addMenu("&File");
        FileMenu->setObjectName("mnFile");
        Open = FileMenu->addAction("&Open");
        Open->setObjectName("mnOpen");
        FileMenu->addSeparator();
        Recent = FileMenu->addMenu("Recent");
        Recent->setObjectName("mnRecent");
        RecentOne = Recent->addAction("One");
        RecentOne->setObjectName("mnRecent1");
        Exit = FileMenu->addAction("E&xit");
        Exit->setObjectName("mnExit");
        auto *popup = new QMenu(&Form);
        popup->setObjectName("ListPopup");
        Copy = popup->addAction("&Copy");
        Copy->setObjectName("popCopy");
    }

    QStringList Columns() const
    {
        QStringList captions;
        for (int i = 0; i < ResultList->columnCount(); ++i)
            captions.append(ResultList->headerItem()->text(i));
        return captions;
    }
};

class LanguageTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        TTavroLanguage::SetErrorHandler([this](const QString &AMessage) { FReports.append(AMessage); });
    }
    void TearDown() override
    {
        TTavroLanguage::SetErrorHandler(nullptr);
        SetLanguageFilePath(QString());
    }

    QStringList FReports;
};

} // namespace

TEST_F(LanguageTest, FixtureTranslatesCaptionsHintsListsAndMenus)
{
    SetLanguageFilePath(Fixture);
    TTestWindow w;
    TranslateForm(&w.Form);

    EXPECT_EQ(w.Form.windowTitle(), "Testfenster");
    EXPECT_EQ(w.TitleLabel->text(), "&Titel:");
    EXPECT_EQ(w.TitleLabel->toolTip(), "Titel der Notiz");
    EXPECT_EQ(w.OkButton->text(), "Gut & fertig");
    // Empty built-in texts of ordinary controls stay empty.
    EXPECT_EQ(w.EmptyLabel->text(), "");
    EXPECT_EQ(w.OkButton->toolTip(), "");
    EXPECT_EQ(w.SearchBox->text(), "");
    // A search box takes its hint even when it had none, and its prompt.
    EXPECT_EQ(w.SearchBox->toolTip(), "Suchhilfe");
    EXPECT_EQ(w.SearchBox->placeholderText(), "Suchen");
    // Two captions for three columns; the list view's rule claims its hint too.
    EXPECT_EQ(w.Columns(), QStringList({"Titel", "Erstellt", "Updated"}));
    EXPECT_EQ(w.ResultList->toolTip(), "");
    // Combo items are replaced in place, keeping their data and the selection.
    EXPECT_EQ(w.SortCombo->itemText(0), "Neu");
    EXPECT_EQ(w.SortCombo->itemText(1), "Alt");
    EXPECT_EQ(w.SortCombo->itemData(0), 2);
    EXPECT_EQ(w.SortCombo->currentIndex(), 1);
    EXPECT_EQ(w.SortCombo->toolTip(), "Sortierung");
    EXPECT_EQ(w.EmptyCombo->count(), 0);
    EXPECT_EQ(w.ModeGroup->title(), "Ansicht");
    EXPECT_EQ(w.Report->text(), "Bericht");
    EXPECT_EQ(w.Summary->text(), "Übersicht");
    // Only the element nested under the panel reaches the control in the panel.
    EXPECT_EQ(w.NestedCheck->text(), "Verschachtelt");
    EXPECT_EQ(w.Untranslated->text(), "Keep");
    EXPECT_EQ(w.Tabs->tabText(0), "Erste");

    EXPECT_EQ(w.FileMenu->title(), "&Datei");
    EXPECT_EQ(w.Open->text(), "Ö&ffnen");
    EXPECT_EQ(w.Recent->title(), "Zuletzt");
    EXPECT_EQ(w.RecentOne->text(), "One");
    EXPECT_EQ(w.Exit->text(), "E&xit");
    EXPECT_EQ(w.Copy->text(), "&Kopieren");
    EXPECT_TRUE(FReports.isEmpty());
}

TEST_F(LanguageTest, SectionNameChoosesTheSection)
{
    TTestWindow w;
    w.Form.setObjectName("OtherName");
    TranslateControl(&w.Form, Fixture, "TestForm");
    EXPECT_EQ(w.Form.windowTitle(), "Testfenster");

    TTestWindow own;
    own.Form.setObjectName("OtherName");
    TTavroLanguage language(&own.Form, Fixture, " \t");
    EXPECT_EQ(language.FormName(), "OtherName");
    EXPECT_FALSE(language.Load());
    EXPECT_EQ(own.Form.windowTitle(), "Test window");
    EXPECT_EQ(own.TitleLabel->text(), "&Title:");

    EXPECT_EQ(TTavroLanguage(nullptr, Fixture, "").FormName(), "_default");
}

TEST_F(LanguageTest, LookUpsByGroupAndKey)
{
    SetLanguageFilePath(Fixture);
    EXPECT_EQ(LoadLangString("Dialog", "NoteUpdateFailed", "Note update failed."), "Aktualisierung fehlgeschlagen.");
    EXPECT_EQ(LoadLangString("Dialog", "Markup", ""), "<b> <i>");
    EXPECT_EQ(LoadLangString("Dialog", "EmptyText", "default"), "");
    EXPECT_EQ(LoadLangString("Dialog", "Missing", "Built in"), "Built in");
    EXPECT_EQ(LoadLangString("NoGroup", "NoteUpdateFailed", "Built in"), "Built in");

    // One translator answers repeated look-ups alike.
    TTavroLanguage language(nullptr, Fixture, QString());
    EXPECT_EQ(language.LoadString("Dialog", "NoteUpdateFailed", ""), "Aktualisierung fehlgeschlagen.");
    EXPECT_EQ(language.LoadString("Dialog", "NoteUpdateFailed", ""), "Aktualisierung fehlgeschlagen.");

    // Without a file every text stays built in, silently, and no file is made.
    const QString missing = PathOf("none.language");
    SetLanguageFilePath(missing);
    TTestWindow w;
    TranslateForm(&w.Form);
    EXPECT_EQ(w.Form.windowTitle(), "Test window");
    EXPECT_EQ(LoadLangString("Dialog", "NoteUpdateFailed", "Note update failed."), "Note update failed.");
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(FReports.isEmpty());
}

TEST_F(LanguageTest, BrokenFileIsReportedOnceAndIgnoredUntilItChanges)
{
    const QString path = WriteFile("broken.language", "<doc><Language><TestForm><Caption>x</Caption></doc>");
    SetLanguageFilePath(path);
    TTestWindow w;
    TranslateForm(&w.Form);
    TranslateForm(&w.Form, "TestForm");
    EXPECT_EQ(LoadLangString("Dialog", "Key", "Default"), "Default");
    EXPECT_EQ(w.Form.windowTitle(), "Test window");
    ASSERT_EQ(FReports.size(), 1);
    EXPECT_TRUE(FReports[0].startsWith("error LoadLanguage(" + path + "): ")) << FReports[0].toStdString();

    // A mended file is read again.
    WriteFile("broken.language", "<doc><Language><Dialog><Key>Fixed text</Key></Dialog></Language></doc>");
    EXPECT_EQ(LoadLangString("Dialog", "Key", "Default"), "Fixed text");
    EXPECT_EQ(FReports.size(), 1);
}

TEST_F(LanguageTest, SavedTextsTranslateTheWindowBack)
{
    const QString path = PathOf("saved.language");
    {
        TTestWindow english;
        TTavroLanguage writer(&english.Form, path, QString());
        EXPECT_TRUE(writer.Save());
        writer.SaveString("Dialog", "Greeting", "Hello <you> & \"friends\"");
    }

    TTestWindow w;
    w.Form.setWindowTitle("changed");
    w.TitleLabel->setText("changed");
    w.NestedCheck->setText("changed");
    w.ResultList->setHeaderLabels({"a", "b", "c"});
    w.SortCombo->setItemText(0, "changed");
    w.SearchBox->setPlaceholderText("changed");
    w.Summary->setText("changed");
    w.RecentOne->setText("changed");
    w.Copy->setText("changed");
    TranslateControl(&w.Form, path, QString());

    const TTestWindow english;
    EXPECT_EQ(w.Form.windowTitle(), english.Form.windowTitle());
    EXPECT_EQ(w.TitleLabel->text(), english.TitleLabel->text());
    EXPECT_EQ(w.TitleLabel->toolTip(), english.TitleLabel->toolTip());
    EXPECT_EQ(w.NestedCheck->text(), "Nested");
    EXPECT_EQ(w.Columns(), english.Columns());
    EXPECT_EQ(w.SortCombo->itemText(0), "Newest");
    EXPECT_EQ(w.SearchBox->placeholderText(), "Search");
    EXPECT_EQ(w.Summary->text(), "Summary");
    EXPECT_EQ(w.RecentOne->text(), "One");
    EXPECT_EQ(w.Copy->text(), "&Copy");
    EXPECT_EQ(LoadLangStringFromFile(path, "Dialog", "Greeting", ""), "Hello <you> & \"friends\"");
}
