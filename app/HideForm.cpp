#include "HideForm.h"

#include "AppIcons.h"
#include "AppStyles.h"
#include "SorvanelPaths.h"
#include "foundation/IniFile.h"
#include "widgets/Language.h"
#include "widgets/WindowHelpers.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

THideForm::THideForm(bool ATrayAvailable, QObject *parent)
    : QObject(parent), FTaskTrayMenu(std::make_unique<QMenu>())
{
    setObjectName(QStringLiteral("HideForm"));
    ApplySavedStyle();

    FTaskTrayMenu->setObjectName(QStringLiteral("TaskTrayMenu"));
    popTrayMainForm = FTaskTrayMenu->addAction(QStringLiteral("Note&book Window"), this, &THideForm::popTrayMainFormClick);
    popTrayMainForm->setObjectName(QStringLiteral("popTrayMainForm"));
    FTaskTrayMenu->setDefaultAction(popTrayMainForm);
    popCreateNote = FTaskTrayMenu->addAction(QStringLiteral("Create &Note..."), this, [this] {
        if (FOnCreateNote)
            FOnCreateNote();
    });
    popCreateNote->setObjectName(QStringLiteral("popCreateNote"));
    popCreateNote->setEnabled(false);
    FTaskTrayMenu->addSeparator();
    popTrayExit = FTaskTrayMenu->addAction(QStringLiteral("E&xit"), this, &THideForm::popTrayExitClick);
    popTrayExit->setObjectName(QStringLiteral("popTrayExit"));
    TranslateForm(FTaskTrayMenu.get(), QStringLiteral("HideForm"));

    FTrayIcon1 = new QSystemTrayIcon(this);
    FTrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    FTrayIcon1->setIcon(appicons::ProgramIcon());
    FTrayIcon1->setContextMenu(FTaskTrayMenu.get());
    FTrayIcon1->setToolTip(QApplication::applicationDisplayName() + QLatin1Char(' ') +
                           VersionText(QStringLiteral(" x64"), QString()));
    connect(FTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason AReason) {
        if (AReason == QSystemTrayIcon::Trigger || AReason == QSystemTrayIcon::DoubleClick)
            popTrayMainFormClick();
    });
    if (ATrayAvailable)
        FTrayIcon1->show();
}

THideForm::~THideForm() = default;

void THideForm::ApplySavedStyle()
{
    const QString name =
        TIniFile(SettingsIniPath()).ReadString(QStringLiteral("Theme"), QStringLiteral("Style"), appstyles::DefaultStyleName);
    if (!appstyles::SetAppStyle(name))
        appstyles::SetAppStyle(appstyles::DefaultStyleName);
}

QString THideForm::SettingsDirectory()
{
    return sorvanelpaths::PreferenceDirectory();
}

QString THideForm::SettingsIniPath()
{
    return sorvanelpaths::IniFilePath();
}

void THideForm::SetOnCreateNote(std::function<void()> AHandler)
{
    FOnCreateNote = std::move(AHandler);
    popCreateNote->setEnabled(bool(FOnCreateNote));
}

void THideForm::popTrayMainFormClick()
{
    if (FMainForm.Window)
        FMainForm.Restore();
}

void THideForm::popTrayExitClick()
{
    Close();
}

void THideForm::Close()
{
    const QPointer<THideForm> self(this);
    if (FMainForm.ConfirmExit && !FMainForm.ConfirmExit([self] {
            if (self)
                self->Close();
        }))
        return;
    if (QWidget *window = FMainForm.Window) {
        FMainForm.PrepareExit();
        if (window->isVisible())
            window->close();
    }
    QCoreApplication::quit();
}
