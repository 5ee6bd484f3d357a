#pragma once

#include "evernote/JsonRecords.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

// "Option %account%": whether an account is enabled, and the browser that opens its
// web links (program and argument text, "%WEBLINK%" standing for the link).
class TAccountOptionForm final : public QDialog {
public:
    TAccountOptionForm(const TEvernoteAccount &ARecord, QWidget *AOwner);

    // Writes the dialog's values into the record.
    void ApplyTo(TEvernoteAccount &ARecord) const;

    // "&Browse": a file dialog in the folder of the current path.
    void BrowseBrowserPath();
    // "&URL": "%WEBLINK%" at the caret of the option edit, replacing its selection.
    void InsertUrl();

private:
    // Controls, named as in the language file.
    QCheckBox *EnableCheckBox = nullptr;
    QLineEdit *BrowserPathEdit = nullptr;
    QLineEdit *BrowserOptionEdit = nullptr;
    QPushButton *BrowserPathBrowseButton = nullptr;
    QPushButton *InsertUrlButton = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
};

// Shows the option dialog modally over AOwner; true when accepted, ARecord then changed.
bool ShowAccountOption(TEvernoteAccount &ARecord, QWidget *AOwner);
