/*
 * A modal options dialog with two tabs. ShowSetup builds it, fills the Finder tab from the
 * caller's config with ConfigToControls, fills the SetTime tab from an ini file and two
 * pattern-list files, and runs it. On OK, accept first writes the SetTime options back to those
 * three files, all or none, and closes only when that succeeds. ShowSetup then copies the Finder
 * tab into the caller's config, which this file does not save. Cancel leaves both the config and
 * the files as they were.
 */
#include "SetupForm.h"

#include "GuiMainForm.h"
#include "notes/SetTimeCandidates.h"
#include "foundation/CommonLib.h"
#include "foundation/IniFile.h"
#include "foundation/Language.h"
#include "foundation/WindowHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// Section and keys of the ini file that hold the two SetTime check boxes.
const QString kSetDateTime = QStringLiteral("SetDateTime");
const QString kAlwaysCreatedEqUpdated = QStringLiteral("AlwaysCreatedEqUpdated");
const QString kPastDateOnly = QStringLiteral("PastDateOnly");

// The file's bytes before a write, so a failed set of writes can be undone.
struct TFileSnapshot {
    QString Path;
    std::optional<QByteArray> Bytes; // none: the file did not exist
};

// Bytes stays empty unless the file exists and opens for reading, and an empty snapshot restores
// as no file.
TFileSnapshot TakeSnapshot(const QString &APath)
{
    TFileSnapshot snapshot{APath, std::nullopt};
    QFile file(APath);
    if (file.exists() && file.open(QIODevice::ReadOnly))
        snapshot.Bytes = file.readAll();
    return snapshot;
}

// Replaces the file whole or leaves it untouched, and never writes through a link.
bool WriteWholeFile(const QString &APath, const QByteArray &ABytes)
{
    return ReplaceFileContent(APath, ABytes);
}

// Puts the bytes back through the same whole-file replace, or removes the file when none were
// saved; the outcome is not reported.
void RestoreSnapshot(const TFileSnapshot &ASnapshot)
{
    if (ASnapshot.Bytes)
        WriteWholeFile(ASnapshot.Path, *ASnapshot.Bytes);
    else
        QFile::remove(ASnapshot.Path);
}

QSpinBox *MakeNumber(QWidget *AParent, const char *AName, int AMin, int AMax, int AStep)
{
    auto *box = new QSpinBox(AParent);
    box->setObjectName(QLatin1String(AName));
    box->setRange(AMin, AMax);
    box->setSingleStep(AStep);
    box->setAlignment(Qt::AlignRight);
    return box;
}

QCheckBox *MakeCheck(QWidget *AParent, const char *AName, const QString &AText)
{
    auto *box = new QCheckBox(AText, AParent);
    box->setObjectName(QLatin1String(AName));
    return box;
}

// The buddy makes the label's & mnemonic move focus to that control.
QLabel *MakeLabel(QWidget *AParent, const char *AName, const QString &AText, QWidget *ABuddy)
{
    auto *label = new QLabel(AText, AParent);
    label->setObjectName(QLatin1String(AName));
    label->setBuddy(ABuddy);
    return label;
}

} // namespace

// Takes the five paths from the main form once, so the dialog needs no main form afterwards. The
// brace list fills TSetupFiles in member order, so the paths must keep that order.
TSetupFiles TSetupFiles::Of(const TGuiMainForm &AMainForm)
{
    return {AMainForm.IniFilePath(), AMainForm.SetTimeConfigRegDateFilePath(),
            AMainForm.SetTimeConfigRegTimeFilePath(), AMainForm.SetTimeConfigRegDateFilePathDefault(),
            AMainForm.SetTimeConfigRegTimeFilePathDefault()};
}

TSetupForm::TSetupForm(TSetupFiles AFiles, QWidget *AParent) : QDialog(AParent), FFiles(std::move(AFiles))
{
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("Option"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // The folder picker sits in a member so it can be replaced; BrowseButtonClick treats an empty
    // one as no choice.
    ChooseFolder = [](QWidget *AParent, const QString &ACaption, const QString &AStart) {
        return QFileDialog::getExistingDirectory(AParent, ACaption, AStart, QFileDialog::ShowDirsOnly);
    };

    auto *layout = new QVBoxLayout(this);
    SetupPageControl = new QTabWidget(this);
    SetupPageControl->setObjectName(QStringLiteral("SetupPageControl"));
    layout->addWidget(SetupPageControl, 1);
    CreateFinderPage();
    CreateSetTimePage();

    auto *buttons = new QDialogButtonBox(this);
    OKButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TSetupForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TSetupForm::reject);
    layout->addWidget(buttons);

    // Comes after every control exists and before the size is taken from sizeHint.
    TranslateForm(this, QStringLiteral("SetupForm"));
    SetupPageControl->setCurrentIndex(0);
    // The designed client area, grown where the desktop's fonts need more room.
    const QSize hint = sizeHint();
    // Example: a hint of 640 by 480 gives a fixed size of 640 by 500.
    setFixedSize(std::max(599, hint.width()), std::max(500, hint.height()));
}

void TSetupForm::CreateFinderPage()
{
    SetupSheetFinder = new QWidget;
    SetupSheetFinder->setObjectName(QStringLiteral("SetupSheetFinder"));
    SetupPageControl->addTab(SetupSheetFinder, QStringLiteral("Finder"));
    QWidget *page = SetupSheetFinder;

    SearchWaitEdit = MakeNumber(page, "SearchWaitEdit", 0, 10000, 100);
    SearchWaitEdit->setToolTip(QStringLiteral("Zero is searched with the enter key"));
    SearchFirstCountEdit = MakeNumber(page, "SearchFirstCountEdit", 0, 250, 50);
    SearchFirstCountEdit->setToolTip(QStringLiteral("0 = List height"));
    SearchMaxEdit = MakeNumber(page, "SearchMaxEdit", 0, 2500, 50);
    // The per-call limit cannot go below 10, while the other three numbers accept 0.
    SearchLimitEdit = MakeNumber(page, "SearchLimitEdit", 10, 250, 10);

    auto *numbers = new QFormLayout;
    numbers->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    auto *waitLabel = MakeLabel(page, "SearchWaitLabel", QStringLiteral("Search &wait(msec):"), SearchWaitEdit);
    waitLabel->setToolTip(QStringLiteral("Enter key at zero"));
    numbers->addRow(waitLabel, SearchWaitEdit);
    numbers->addRow(MakeLabel(page, "SearchFirstCountLabel", QStringLiteral("F&irst notes count:"), SearchFirstCountEdit),
                    SearchFirstCountEdit);
    numbers->addRow(MakeLabel(page, "SearchMaxLabel", QStringLiteral("&Max notes:"), SearchMaxEdit), SearchMaxEdit);
    numbers->addRow(MakeLabel(page, "SearchLimitLabel", QStringLiteral("Search per &time:"), SearchLimitEdit),
                    SearchLimitEdit);
    for (QSpinBox *box : {SearchWaitEdit, SearchFirstCountEdit, SearchMaxEdit, SearchLimitEdit})
        box->setMinimumWidth(110);

    RequiredSearchWordsCheckBox = MakeCheck(page, "RequiredSearchWordsCheckBox", QStringLiteral("&Required search words"));
    AppOpenEvernoteWebLinkCheckBox =
        MakeCheck(page, "AppOpenEvernoteWebLinkCheckBox", QStringLiteral("Open web link in &application"));
    SummaryMouseScrollFixedCheckBox =
        MakeCheck(page, "SummaryMouseScrollFixedCheckBox", QStringLiteral("Fixed mouse scrolling in summary &view"));
    DisplaySecondCheckBox = MakeCheck(page, "DisplaySecondCheckBox", QStringLiteral("Displays se&conds in the time"));
    AlwaysOpenFirstTabCheckBox =
        MakeCheck(page, "AlwaysOpenFirstTabCheckBox", QStringLiteral("Always &open in the first tab"));
    ScrollPosSaveCheckBox = MakeCheck(page, "ScrollPosSaveCheckBox", QStringLiteral("Save scroll &position"));
    UseEvernoteResourceCacheCheckBox =
        MakeCheck(page, "UseEvernoteResourceCacheCheckBox", QStringLiteral("Use &Evernote resource cache"));
    connect(UseEvernoteResourceCacheCheckBox, &QCheckBox::clicked, this, &TSetupForm::UpdateCacheFolderEnabled);

    EvernoteResourceCacheFolderEdit = new QLineEdit(page);
    EvernoteResourceCacheFolderEdit->setObjectName(QStringLiteral("EvernoteResourceCacheFolderEdit"));
    EvernoteResourceCacheFolderEdit->setToolTip(QStringLiteral("Defaults to empty"));
    BrowseButton = new QPushButton(QStringLiteral("&Browse"), page);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    connect(BrowseButton, &QPushButton::clicked, this, &TSetupForm::BrowseButtonClick);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(EvernoteResourceCacheFolderEdit, 1);
    folderRow->addWidget(BrowseButton);

    LogLevelComboBox = new QComboBox(page);
    LogLevelComboBox->setObjectName(QStringLiteral("LogLevelComboBox"));
    // The item's index is the stored log level: 0 None, 1 Info, 2 Debug.
    LogLevelComboBox->addItems({QStringLiteral("None"), QStringLiteral("Info"), QStringLiteral("Debug")});
    auto *logRow = new QFormLayout;
    logRow->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    logRow->addRow(MakeLabel(page, "LogLevelLabel", QStringLiteral("&Log level:"), LogLevelComboBox), LogLevelComboBox);

    auto *column = new QVBoxLayout(page);
    column->addLayout(numbers);
    column->addSpacing(6);
    for (QCheckBox *box : {RequiredSearchWordsCheckBox, AppOpenEvernoteWebLinkCheckBox, SummaryMouseScrollFixedCheckBox,
                           DisplaySecondCheckBox, AlwaysOpenFirstTabCheckBox, ScrollPosSaveCheckBox})
        column->addWidget(box);
    column->addSpacing(6);
    column->addWidget(UseEvernoteResourceCacheCheckBox);
    column->addWidget(MakeLabel(page, "EvernoteResourceCacheFolderLabel", QStringLiteral("Evernote resource cache &folder:"),
                                EvernoteResourceCacheFolderEdit));
    column->addLayout(folderRow);
    column->addSpacing(6);
    column->addLayout(logRow);
    column->addStretch(1);
}

void TSetupForm::CreateSetTimePage()
{
    SetupSheetSetTime = new QWidget;
    SetupSheetSetTime->setObjectName(QStringLiteral("SetupSheetSetTime"));
    SetupPageControl->addTab(SetupSheetSetTime, QStringLiteral("SetTime"));
    QWidget *page = SetupSheetSetTime;

    AlwaysCreatedEqUpdatedCheckBox =
        MakeCheck(page, "AlwaysCreatedEqUpdatedCheckBox", QStringLiteral("&Always Created = Updated"));
    PastDateOnlyDefaultCheckBox = MakeCheck(page, "PastDateOnlyDefaultCheckBox",
                                            QStringLiteral("Turn on the &Past Date Only Checkbox by default"));
    // Each memo holds one pattern per line: no wrapping, the fixed-pitch system font, and both
    // scroll bars always shown.
    const auto memo = [page](const char *AName) {
        auto *edit = new QPlainTextEdit(page);
        edit->setObjectName(QLatin1String(AName));
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        edit->setFont(fixed);
        return edit;
    };
    RegExpDateMemo = memo("RegExpDateMemo");
    RegExpTimeMemo = memo("RegExpTimeMemo");

    auto *column = new QVBoxLayout(page);
    column->addWidget(AlwaysCreatedEqUpdatedCheckBox);
    column->addWidget(PastDateOnlyDefaultCheckBox);
    column->addWidget(MakeLabel(page, "RegExpDateLabel", QStringLiteral("&Date:"), RegExpDateMemo));
    column->addWidget(RegExpDateMemo, 1);
    column->addWidget(MakeLabel(page, "RegExpTimeLabel", QStringLiteral("&Time:"), RegExpTimeMemo));
    column->addWidget(RegExpTimeMemo, 1);
}

// Used when the folder edit is left blank.
QString TSetupForm::DefaultResourceCacheText()
{
    return DefaultSorvanelConfig().EvernoteResourceCachePath;
}

QByteArray TSetupForm::ListFileBytes(const QString &AText)
{
    // Example: "a\nb\n" splits into a, b and an empty string, and the empty last one goes. Only
    // one empty last line is dropped, so "a\n\n" keeps a blank second line, and empty text writes
    // the prefix alone.
    QStringList lines = AText.split(u'\n');
    // The editor's text ends with a line break or not; either way no empty last line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Every file starts with this fixed three-byte prefix, then each line in UTF-8 ended by CRLF.
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

void TSetupForm::ConfigToControls(const TSorvanelConfig &AConfig)
{
    // The spin boxes clamp values outside their ranges, so a stored search limit under 10 shows as
    // 10 and is saved back as 10.
    SearchWaitEdit->setValue(AConfig.searchWordsWaitMSec);
    SearchFirstCountEdit->setValue(AConfig.searchFirstCount);
    SearchMaxEdit->setValue(AConfig.searchMax);
    SearchLimitEdit->setValue(AConfig.searchLimit);
    RequiredSearchWordsCheckBox->setChecked(AConfig.requiredWords);
    AppOpenEvernoteWebLinkCheckBox->setChecked(AConfig.openEvernoteWebLink);
    SummaryMouseScrollFixedCheckBox->setChecked(AConfig.summaryMouseScrollFixed);
    DisplaySecondCheckBox->setChecked(AConfig.displaySeconds);
    AlwaysOpenFirstTabCheckBox->setChecked(AConfig.alwaysOpenFirstTab);
    ScrollPosSaveCheckBox->setChecked(AConfig.scrollPosSave);
    UseEvernoteResourceCacheCheckBox->setChecked(AConfig.useEvernoteResourceCache);
    EvernoteResourceCacheFolderEdit->setText(AConfig.EvernoteResourceCachePath);
    // The stored level is kept because the combo box shows only levels 0 to 2. Example: a stored 5
    // leaves no item chosen, and ControlsToConfig then writes 5 back.
    FStoredLogLevel = AConfig.logLevel;
    LogLevelComboBox->setCurrentIndex(AConfig.logLevel >= 0 && AConfig.logLevel < LogLevelComboBox->count()
                                          ? AConfig.logLevel
                                          : -1);
    // setChecked above emits no clicked signal, so the folder edit and the Browse button are
    // enabled or disabled here by hand.
    UpdateCacheFolderEnabled();
}

void TSetupForm::ControlsToConfig(TSorvanelConfig &AConfig) const
{
    // A blank folder is replaced by the default path in both the edit and the config; other text
    // is stored untrimmed.
    if (EvernoteResourceCacheFolderEdit->text().trimmed().isEmpty())
        EvernoteResourceCacheFolderEdit->setText(DefaultResourceCacheText());
    AConfig.searchWordsWaitMSec = SearchWaitEdit->value();
    AConfig.searchFirstCount = SearchFirstCountEdit->value();
    AConfig.searchMax = SearchMaxEdit->value();
    AConfig.searchLimit = SearchLimitEdit->value();
    AConfig.requiredWords = RequiredSearchWordsCheckBox->isChecked();
    AConfig.openEvernoteWebLink = AppOpenEvernoteWebLinkCheckBox->isChecked();
    AConfig.summaryMouseScrollFixed = SummaryMouseScrollFixedCheckBox->isChecked();
    AConfig.displaySeconds = DisplaySecondCheckBox->isChecked();
    AConfig.alwaysOpenFirstTab = AlwaysOpenFirstTabCheckBox->isChecked();
    AConfig.scrollPosSave = ScrollPosSaveCheckBox->isChecked();
    AConfig.useEvernoteResourceCache = UseEvernoteResourceCacheCheckBox->isChecked();
    AConfig.EvernoteResourceCachePath = EvernoteResourceCacheFolderEdit->text();
    // No choice (a stored level outside the list) keeps the stored level.
    AConfig.logLevel = LogLevelComboBox->currentIndex() >= 0 ? LogLevelComboBox->currentIndex() : FStoredLogLevel;
}

// Without the ini keys, Always Created = Updated starts off and Past Date Only starts on. Each
// memo gets the text ReadPatternListText gives for the list file and its default file.
void TSetupForm::LoadSetTimeOptions()
{
    const TIniFile ini(FFiles.IniFile);
    AlwaysCreatedEqUpdatedCheckBox->setChecked(ini.ReadBool(kSetDateTime, kAlwaysCreatedEqUpdated, false));
    PastDateOnlyDefaultCheckBox->setChecked(ini.ReadBool(kSetDateTime, kPastDateOnly, true));
    RegExpDateMemo->setPlainText(ReadPatternListText(FFiles.DateList, FFiles.DateListDefault));
    RegExpTimeMemo->setPlainText(ReadPatternListText(FFiles.TimeList, FFiles.TimeListDefault));
}

bool TSetupForm::CheckPatterns(const QPlainTextEdit *AMemo, const QString &AFileName)
{
    // Lines are split on line feeds only; blank lines are skipped, and the first invalid pattern
    // stops the check.
    const QStringList lines = AMemo->toPlainText().split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (IsEmptyText(lines[i]))
            continue;
        // Each non-blank line is compiled on its own, with Qt's default options, as one whole
        // pattern.
        const QRegularExpression pattern(lines[i]);
        if (pattern.isValid())
            continue;
        SetupPageControl->setCurrentWidget(SetupSheetSetTime);
        const QString text = LoadLangString(QStringLiteral("Dialog"), QStringLiteral("RegExpInvalid"),
                                            QStringLiteral("\"%1\", line %2: the regular expression is not valid (%3)."));
        MessageDlgCenter(text.arg(AFileName).arg(i + 1).arg(pattern.errorString()), TMsgDlgType::mtWarning, mbOK,
                         this);
        return false;
    }
    return true;
}

bool TSetupForm::SaveSetTimeOptions()
{
    // Both memos are checked before anything is written, so an invalid pattern touches no file;
    // the date memo is checked first.
    if (!CheckPatterns(RegExpDateMemo, QFileInfo(FFiles.DateList).fileName())
        || !CheckPatterns(RegExpTimeMemo, QFileInfo(FFiles.TimeList).fileName()))
        return false;

    // All three files or none: what was written before a failure is put back.
    std::vector<TFileSnapshot> written;
    QString failed;
    // After one failure, later writes are skipped. The snapshot comes before the write, so even
    // the file that failed part-way is put back.
    const auto write = [&](const QString &APath, const std::function<bool()> &AWrite) {
        if (!failed.isEmpty())
            return;
        written.push_back(TakeSnapshot(APath));
        if (!AWrite())
            failed = APath;
    };
    TIniFile ini(FFiles.IniFile);
    write(FFiles.IniFile, [&] {
        // The && stops at the first failing write, so the second key is not tried.
        return ini.WriteBool(kSetDateTime, kAlwaysCreatedEqUpdated, AlwaysCreatedEqUpdatedCheckBox->isChecked())
               && ini.WriteBool(kSetDateTime, kPastDateOnly, PastDateOnlyDefaultCheckBox->isChecked());
    });
    write(FFiles.DateList, [&] { return WriteWholeFile(FFiles.DateList, ListFileBytes(RegExpDateMemo->toPlainText())); });
    write(FFiles.TimeList, [&] { return WriteWholeFile(FFiles.TimeList, ListFileBytes(RegExpTimeMemo->toPlainText())); });
    if (failed.isEmpty())
        return true;
    // Snapshots are restored newest first. Example: when the date list fails, the time list is
    // never written, the date list and then the ini file are put back, and the message names the
    // date list's path.
    for (auto it = written.rbegin(); it != written.rend(); ++it)
        RestoreSnapshot(*it);
    const QString text = LoadLangString(QStringLiteral("Dialog"), QStringLiteral("FileWriteFailed"),
                                        QStringLiteral("Could not write \"%1\"."));
    MessageDlgCenter(text.arg(failed), TMsgDlgType::mtWarning, mbOK, this);
    return false;
}

void TSetupForm::accept()
{
    // The dialog stays open when saving fails, so the user can correct and retry, or cancel; the
    // Finder values are not written here.
    if (SaveSetTimeOptions())
        QDialog::accept();
}

void TSetupForm::UpdateCacheFolderEnabled()
{
    const bool use = UseEvernoteResourceCacheCheckBox->isChecked();
    EvernoteResourceCacheFolderEdit->setEnabled(use);
    BrowseButton->setEnabled(use);
}

void TSetupForm::BrowseButtonClick()
{
    const QString caption = LoadLangString(QStringLiteral("Dialog"), QStringLiteral("EvernoteCacheDirSelectCaption"),
                                           QStringLiteral("Select the official Evernote resource cache folder."));
    // The picker starts at the edit's text with ExpandEnvText applied and then trimmed. Cancelling
    // returns an empty string, which keeps the current text.
    const QString start = ExpandEnvText(EvernoteResourceCacheFolderEdit->text()).trimmed();
    const QString chosen = ChooseFolder ? ChooseFolder(this, caption, start) : QString();
    if (!chosen.isEmpty())
        EvernoteResourceCacheFolderEdit->setText(chosen);
}

bool ShowSetup(TGuiMainForm *AMainForm, TSorvanelConfig &AConfig)
{
    // The dialog lives on the stack with the main form as parent, and it is centred on that form
    // before the fields are filled.
    TSetupForm form(TSetupFiles::Of(*AMainForm), AMainForm);
    CenterFormOnForm(&form, AMainForm);
    form.ConfigToControls(AConfig);
    form.LoadSetTimeOptions();
    // Cancel or close returns false with AConfig untouched. After OK the SetTime files are already
    // written, and only now does AConfig take the Finder values.
    if (form.exec() != QDialog::Accepted)
        return false;
    form.ControlsToConfig(AConfig);
    return true;
}
