#pragma once

#include "evernote/JsonRecords.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

// The files the settings dialog reads and writes besides the settings record: the INI
// file with the timestamp dialog's keys, and the two pattern lists, each in the
// preference folder and (read only) beside the program.
struct TSetupFiles {
    QString IniFile;
    QString DateList;
    QString TimeList;
    QString DateListDefault;
    QString TimeListDefault;
};

// The settings dialog "Option": the search and view settings of the record on one
// page, the timestamp dialog's options and pattern lists on the other. The dialog
// writes only the INI keys and the lists; the record is the caller's to save.
class TSetupForm : public QDialog {
    Q_OBJECT

public:
    explicit TSetupForm(TSetupFiles AFiles, QWidget *AParent = nullptr);

    void ConfigToControls(const TSorvanelConfig &AConfig);
    void ControlsToConfig(TSorvanelConfig &AConfig) const;
    void LoadSetTimeOptions();
    // Checks the patterns and writes the INI keys and both lists, all or none; a failure
    // is shown (the file named) and the result is false.
    bool SaveSetTimeOptions();

    // Asks for a folder (caption, start folder); empty when none was chosen. Tests
    // replace it.
    std::function<QString(QWidget *AParent, const QString &ACaption, const QString &AStart)> ChooseFolder;

    // The default text of the resource-cache folder.
    static QString DefaultResourceCacheText();
    // A pattern list's lines as stored: UTF-8 with a byte-order mark, CR LF after each line.
    static QByteArray ListFileBytes(const QString &AText);

public slots:
    void accept() override;

private:
    // Controls, named as in the language file.
    QTabWidget *SetupPageControl = nullptr;
    QWidget *SetupSheetFinder = nullptr;
    QWidget *SetupSheetSetTime = nullptr;

    QSpinBox *SearchWaitEdit = nullptr;
    QSpinBox *SearchFirstCountEdit = nullptr;
    QSpinBox *SearchMaxEdit = nullptr;
    QSpinBox *SearchLimitEdit = nullptr;
    QCheckBox *RequiredSearchWordsCheckBox = nullptr;
    QCheckBox *AppOpenEvernoteWebLinkCheckBox = nullptr;
    QCheckBox *SummaryMouseScrollFixedCheckBox = nullptr;
    QCheckBox *DisplaySecondCheckBox = nullptr;
    QCheckBox *AlwaysOpenFirstTabCheckBox = nullptr;
    QCheckBox *ScrollPosSaveCheckBox = nullptr;
    QCheckBox *UseEvernoteResourceCacheCheckBox = nullptr;
    QLineEdit *EvernoteResourceCacheFolderEdit = nullptr;
    QPushButton *BrowseButton = nullptr;
    QComboBox *LogLevelComboBox = nullptr;

    QCheckBox *AlwaysCreatedEqUpdatedCheckBox = nullptr;
    QCheckBox *PastDateOnlyDefaultCheckBox = nullptr;
    QPlainTextEdit *RegExpDateMemo = nullptr;
    QPlainTextEdit *RegExpTimeMemo = nullptr;

    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

    void CreateFinderPage();
    void CreateSetTimePage();
    void UpdateCacheFolderEnabled();
    void BrowseButtonClick();
    bool CheckPatterns(const QPlainTextEdit *AMemo, const QString &AFileName);

    TSetupFiles FFiles;
    // The stored log level, kept when it lies outside the list and the user picks none.
    qint32 FStoredLogLevel = 0;
};

// Runs the dialog over the files, centred on and owned by AOwner; on OK the record holds
// the dialog's values and the result is true; on Cancel nothing changed.
bool ShowSetup(QWidget *AOwner, TSetupFiles AFiles, TSorvanelConfig &AConfig);
