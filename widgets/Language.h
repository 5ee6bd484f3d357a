#pragma once

// Translation of window texts from the language file: an XML document whose element
// "Language" holds one section per window (keyed by control and menu-item names) and
// one per text group (keyed by text keys). Without a file the built-in texts stay.

#include "foundation/XmlFile.h"

#include <QDomElement>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QWidget;

class TTavroLanguage {
public:
    // Opens the file (a missing one is created, as for any store); a file that cannot
    // be read is reported once and leaves the translator inert. The section name is
    // AFormName when it is not blank, else the control's name, else "_default".
    TTavroLanguage(QWidget *AWinControl, const QString &AFileName, const QString &AFormName);
    ~TTavroLanguage();
    TTavroLanguage(const TTavroLanguage &) = delete;
    TTavroLanguage &operator=(const TTavroLanguage &) = delete;

    // Translates the window; called from outside with no parent control and node.
    bool Load(QWidget *AParentControl = nullptr, const QDomElement &AParentNode = {});
    QString LoadString(const QString &AGroupPath, const QString &AKey, const QString &ADefault);
    // Writes the window's current texts into the file, which is saved when the
    // translator is freed.
    bool Save(QWidget *AParentControl = nullptr, const QDomElement &AParentNode = {});
    void SaveString(const QString &AGroupPath, const QString &AKey, const QString &AValue);

    bool XmlEnable() const { return FXmlEnable; }
    QString FormName() const { return FFormName; }
    void SetFormName(const QString &AFormName) { FFormName = AFormName; }

    // Where a broken language file is reported (once per state of the file); by
    // default a warning on the console. The main window routes it to its log.
    static void SetErrorHandler(std::function<void(const QString &AMessage)> AHandler);

private:
    void TranslateMenus(QWidget *AWindow, const QDomElement &ASection);
    void TranslateMenuItems(const QList<QAction *> &AActions, const QDomElement &AParentNode);
    void SaveMenus(QWidget *AWindow, const QDomElement &ASection);
    void SaveMenuItems(const QList<QAction *> &AActions, const QDomElement &AParentNode);
    bool LoadSpecial(QWidget *AControl, const QDomElement &ANode);
    bool SaveSpecial(QWidget *AControl, const QDomElement &ANode);

    QWidget *FWinControl;
    std::unique_ptr<TXMLIniFileTavro> FXmlFile;
    QStringList PropertyNames;
    QString FFormName;
    bool FXmlEnable = false;
};

// A translator for one control from AFileName, when that file exists.
void TranslateControl(QWidget *AControl, const QString &AFileName, const QString &AFormName);
// One text of a group, or ADefault when the file, the group or the key is missing.
QString LoadLangStringFromFile(const QString &AFileName, const QString &AGroup, const QString &AKey,
                               const QString &ADefault);

// The program's language file: named like the program with ".language", in the
// program's folder, else in the installed share folder. SetLanguageFilePath
// replaces it (an empty path restores it).
QString LanguageFilePath();
void SetLanguageFilePath(const QString &APath);
// The program's language file applied to a window; an empty section name means the
// window's own name.
void TranslateForm(QWidget *AWindow, const QString &AFormName = {});
QString LoadLangString(const QString &AGroup, const QString &AKey, const QString &ADefault);
