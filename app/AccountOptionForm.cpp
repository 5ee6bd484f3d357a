/*
 * Builds the modal option dialog for one account: an enable check box, a browser path with a file
 * picker, and browser option text with a button that inserts the "%WEBLINK%" marker. The
 * constructor lays out the controls, translates them, then fills in the record's values. ApplyTo
 * copies the values back. ShowAccountOption creates the dialog, runs it, applies it only when
 * accepted and the dialog still exists, and deletes it.
 */
#include "AccountOptionForm.h"

#include "foundation/Language.h"
#include "foundation/WindowHelpers.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TAccountOptionForm::TAccountOptionForm(const TEvernoteAccount &ARecord, QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("AccountOptionForm"));
    // The marker stays in the title through translation and is replaced with the account's name
    // once the form has been translated.
    setWindowTitle(QStringLiteral("Option %account%"));

    EnableCheckBox = new QCheckBox(QStringLiteral("&Enable"), this);
    EnableCheckBox->setObjectName(QStringLiteral("EnableCheckBox"));
    auto *pathLabel = new QLabel(QStringLiteral("Browser &path:"), this);
    pathLabel->setObjectName(QStringLiteral("BrowserPathLabel"));
    BrowserPathEdit = new QLineEdit(this);
    BrowserPathEdit->setObjectName(QStringLiteral("BrowserPathEdit"));
    pathLabel->setBuddy(BrowserPathEdit);
    BrowserPathBrowseButton = new QPushButton(QStringLiteral("&Browse"), this);
    BrowserPathBrowseButton->setObjectName(QStringLiteral("BrowserPathBrowseButton"));
    auto *optionLabel = new QLabel(QStringLiteral("Browser &option:"), this);
    optionLabel->setObjectName(QStringLiteral("BrowserOptionLabel"));
    BrowserOptionEdit = new QLineEdit(this);
    BrowserOptionEdit->setObjectName(QStringLiteral("BrowserOptionEdit"));
    optionLabel->setBuddy(BrowserOptionEdit);
    InsertUrlButton = new QPushButton(QStringLiteral("&URL"), this);
    InsertUrlButton->setObjectName(QStringLiteral("InsertUrlButton"));
    // Taking the focus would clear the option edit's selection before the insert.
    InsertUrlButton->setFocusPolicy(Qt::NoFocus);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    auto *grid = new QGridLayout;
    grid->addWidget(EnableCheckBox, 0, 0, 1, 3);
    grid->addWidget(pathLabel, 1, 0);
    grid->addWidget(BrowserPathEdit, 1, 1);
    grid->addWidget(BrowserPathBrowseButton, 1, 2);
    grid->addWidget(optionLabel, 2, 0);
    grid->addWidget(BrowserOptionEdit, 2, 1);
    grid->addWidget(InsertUrlButton, 2, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // The size is fixed, so the layout cannot grow past 530 by 203.
    setFixedSize(530, 203);

    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(BrowserPathBrowseButton, &QPushButton::clicked, this, &TAccountOptionForm::BrowseBrowserPath);
    connect(InsertUrlButton, &QPushButton::clicked, this, &TAccountOptionForm::InsertUrl);

    // Translation comes before the record's values are set, so a translated title still holds
    // "%account%" to replace.
    TranslateForm(this, QStringLiteral("AccountOptionForm"));
    // Shard "s1" with user id 123 gives "Option s1/123".
    setWindowTitle(windowTitle().replace(QStringLiteral("%account%"),
                                         ARecord.shard + QLatin1Char('/') + QString::number(ARecord.userid)));
    // The box shows the inverse of the record's disable flag; ApplyTo inverts it back.
    EnableCheckBox->setChecked(!ARecord.disable);
    BrowserPathEdit->setText(ARecord.browserPath);
    BrowserOptionEdit->setText(ARecord.browserOption);
}

void TAccountOptionForm::ApplyTo(TEvernoteAccount &ARecord) const
{
    ARecord.disable = !EnableCheckBox->isChecked();
    ARecord.browserPath = BrowserPathEdit->text();
    ARecord.browserOption = BrowserOptionEdit->text();
}

void TAccountOptionForm::BrowseBrowserPath()
{
    const QString current = BrowserPathEdit->text();
    // The picker starts from the current path; an empty result means it was cancelled, and the
    // edit is left unchanged.
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), current, QStringLiteral("All files (*)"));
    if (!chosen.isEmpty())
        BrowserPathEdit->setText(chosen);
}

void TAccountOptionForm::InsertUrl()
{
    // QLineEdit::insert replaces any selection at the caret; focus then returns to the edit so
    // typing can go on.
    BrowserOptionEdit->insert(QStringLiteral("%WEBLINK%"));
    BrowserOptionEdit->setFocus();
}

bool ShowAccountOption(TEvernoteAccount &ARecord, QWidget *AOwner)
{
    // On the heap: an owner that goes while the dialog runs takes the dialog with it.
    QPointer<TAccountOptionForm> form(new TAccountOptionForm(ARecord, AOwner));
    CenterFormOnForm(form, AOwner);
    // exec runs first; the QPointer turns null if the owner deleted the dialog meanwhile, and then
    // nothing is applied.
    const bool accepted = form->exec() == QDialog::Accepted && form;
    if (accepted)
        form->ApplyTo(ARecord);
    // Deleting through data() is harmless when the pointer has already turned null.
    delete form.data();
    return accepted;
}
