/*
 * Translates a window's texts from an XML language file, and writes them back to one. The
 * constructor opens the file, skipping any file already reported broken while its time and size
 * are unchanged, and settles on a form name. Load opens "/Language/<form>", sets the window title,
 * translates the menus, then walks the named controls. It matches each control to a child node by
 * object name and recurses into it. Save follows the same path but creates missing nodes. The list
 * of broken files and the error handler are shared process-wide behind one mutex.
 */
#include "Language.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDockWidget>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// Names of the entries kept under each control's node.
const QString CaptionKey = QStringLiteral("Caption");
const QString TextKey = QStringLiteral("Text");
const QString HintKey = QStringLiteral("Hint");
const QString ColumnCaptionKey = QStringLiteral("ColumnCaption");
const QString ListItemKey = QStringLiteral("ListItem");
const QString TextHintKey = QStringLiteral("TextHint");

// For example, "Main" becomes "/Language/Main".
QString SectionPath(const QString &AName)
{
    return QStringLiteral("/Language/") + AName;
}

// --- Broken files: reported once per state of the file, then passed over. ---

struct TFileState {
    QDateTime Modified;
    qint64 Size = -1;
    // Two states are equal only when both time and size match.
    bool operator==(const TFileState &) const = default;
};

// Guards both BrokenFiles and ErrorHandler.
QMutex BrokenMutex;
QHash<QString, TFileState> BrokenFiles;
std::function<void(const QString &)> ErrorHandler;

TFileState StateOfFile(const QString &AFileName)
{
    const QFileInfo info(AFileName);
    return {info.lastModified(), info.size()};
}

// True only when the file was reported and its time and size are unchanged since then. Editing the
// file makes it eligible to be tried again.
bool IsKnownBroken(const QString &AFileName)
{
    const QMutexLocker lock(&BrokenMutex);
    const auto it = BrokenFiles.constFind(AFileName);
    return it != BrokenFiles.constEnd() && *it == StateOfFile(AFileName);
}

// Records the file and copies the handler under the lock, then calls the handler after the lock is
// released. This way a handler that calls SetErrorHandler cannot deadlock on the non-recursive
// mutex.
void ReportBroken(const QString &AFileName, const QString &AMessage)
{
    std::function<void(const QString &)> handler;
    {
        const QMutexLocker lock(&BrokenMutex);
        BrokenFiles.insert(AFileName, StateOfFile(AFileName));
        handler = ErrorHandler;
    }
    const QString line = QStringLiteral("error LoadLanguage(%1): %2").arg(AFileName, AMessage);
    if (handler)
        handler(line);
    else
        qWarning("%s", qUtf8Printable(line));
}

// --- Which widgets count as the controls of a window ---

// Widgets Qt makes inside its own controls ("qt_..."), and containers built in code
// without a name, carry no texts of their own: their children belong to the
// nearest named ancestor.
bool IsTransparent(const QWidget *AWidget)
{
    const QString name = AWidget->objectName();
    return name.isEmpty() || name.startsWith(QLatin1String("qt_"));
}

// Goes depth-first in child order. Transparent widgets are looked through, but named ones are
// added without descending into them, because the recursive Load on that control reaches its own
// children.
void CollectControls(QWidget *AParent, QList<QWidget *> &AControls)
{
    for (QObject *object : AParent->children()) {
        auto *widget = qobject_cast<QWidget *>(object);
        // Menus are handled as menus; other windows are translated by themselves.
        if (!widget || widget->isWindow() || qobject_cast<QMenu *>(widget) || qobject_cast<QMenuBar *>(widget))
            continue;
        if (IsTransparent(widget))
            CollectControls(widget, AControls);
        else
            AControls.append(widget);
    }
}

QList<QWidget *> ControlsOf(QWidget *AParent)
{
    QList<QWidget *> controls;
    CollectControls(AParent, controls);
    return controls;
}

// --- The "Caption", "Text" and "Hint" of a widget, by its class ---

QTabWidget *TabWidgetOfPage(const QWidget *AWidget)
{
    // A tab page's parent is the QStackedWidget inside a QTabWidget, and indexOf confirms the
    // widget really is one of its pages.
    auto *stack = qobject_cast<QStackedWidget *>(AWidget->parentWidget());
    auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
    return tabs && tabs->indexOf(const_cast<QWidget *>(AWidget)) >= 0 ? tabs : nullptr;
}

// Returns false when the widget's class has no such text. Hint exists on every widget. The
// tab-page check comes first, so a page gets its tab label whatever its own class is.
bool GetTextProperty(QWidget *AWidget, const QString &AName, QString &AValue)
{
    if (AName == CaptionKey) {
        if (QTabWidget *tabs = TabWidgetOfPage(AWidget))
            AValue = tabs->tabText(tabs->indexOf(AWidget));
        else if (auto *button = qobject_cast<QAbstractButton *>(AWidget))
            AValue = button->text();
        else if (auto *label = qobject_cast<QLabel *>(AWidget))
            AValue = label->text();
        else if (auto *group = qobject_cast<QGroupBox *>(AWidget))
            AValue = group->title();
        else if (auto *dock = qobject_cast<QDockWidget *>(AWidget))
            AValue = dock->windowTitle();
        else
            return false;
        return true;
    }
    if (AName == TextKey) {
        if (auto *edit = qobject_cast<QLineEdit *>(AWidget))
            AValue = edit->text();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(AWidget))
            AValue = plain->toPlainText();
        else if (auto *rich = qobject_cast<QTextEdit *>(AWidget))
            AValue = rich->toPlainText();
        else
            return false;
        return true;
    }
    if (AName == HintKey) {
        AValue = AWidget->toolTip();
        return true;
    }
    return false;
}

// The mirror of GetTextProperty; unknown names and classes are silently ignored.
void SetTextProperty(QWidget *AWidget, const QString &AName, const QString &AValue)
{
    if (AName == CaptionKey) {
        if (QTabWidget *tabs = TabWidgetOfPage(AWidget))
            tabs->setTabText(tabs->indexOf(AWidget), AValue);
        else if (auto *button = qobject_cast<QAbstractButton *>(AWidget))
            button->setText(AValue);
        else if (auto *label = qobject_cast<QLabel *>(AWidget))
            label->setText(AValue);
        else if (auto *group = qobject_cast<QGroupBox *>(AWidget))
            group->setTitle(AValue);
        else if (auto *dock = qobject_cast<QDockWidget *>(AWidget))
            dock->setWindowTitle(AValue);
    } else if (AName == TextKey) {
        if (auto *edit = qobject_cast<QLineEdit *>(AWidget))
            edit->setText(AValue);
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(AWidget))
            plain->setPlainText(AValue);
        else if (auto *rich = qobject_cast<QTextEdit *>(AWidget))
            rich->setPlainText(AValue);
    } else if (AName == HintKey) {
        AWidget->setToolTip(AValue);
    }
}

// --- List-like controls ---

// A list view in report form: a tree or table view with a horizontal header.
QAbstractItemView *ReportView(QWidget *AWidget)
{
    if (auto *tree = qobject_cast<QTreeView *>(AWidget))
        return tree;
    if (auto *table = qobject_cast<QTableView *>(AWidget))
        return table;
    return nullptr;
}

// A QTreeWidget gives its header item's texts. Any other view gives its model's horizontal header
// data. A view with no model gives an empty list.
QStringList ColumnCaptions(QAbstractItemView *AView)
{
    QStringList captions;
    if (auto *tree = qobject_cast<QTreeWidget *>(AView)) {
        for (int i = 0; i < tree->columnCount(); ++i)
            captions.append(tree->headerItem()->text(i));
    } else if (QAbstractItemModel *model = AView->model()) {
        for (int i = 0; i < model->columnCount(); ++i)
            captions.append(model->headerData(i, Qt::Horizontal).toString());
    }
    return captions;
}

void SetColumnCaption(QAbstractItemView *AView, int AColumn, const QString &ACaption)
{
    if (auto *tree = qobject_cast<QTreeWidget *>(AView))
        tree->headerItem()->setText(AColumn, ACaption);
    else if (QAbstractItemModel *model = AView->model())
        model->setHeaderData(AColumn, Qt::Horizontal, ACaption);
}

// A radio group: a group box whose items are the radio buttons inside it.
QList<QRadioButton *> RadioItems(QWidget *AWidget)
{
    auto *group = qobject_cast<QGroupBox *>(AWidget);
    return group ? group->findChildren<QRadioButton *>() : QList<QRadioButton *>();
}

QStringList ComboItems(const QComboBox *ACombo)
{
    QStringList items;
    for (int i = 0; i < ACombo->count(); ++i)
        items.append(ACombo->itemText(i));
    return items;
}

// Replaces the texts in place so that item data and the selection survive.
void SetComboItems(QComboBox *ACombo, const QStringList &AItems)
{
    while (ACombo->count() > AItems.size())
        ACombo->removeItem(ACombo->count() - 1);
    for (int i = 0; i < AItems.size(); ++i) {
        if (i < ACombo->count())
            ACombo->setItemText(i, AItems[i]);
        else
            ACombo->addItem(AItems[i]);
    }
}

// Falls back to the sub-menu's object name, and is empty when neither has one.
QString MenuItemName(QAction *AAction)
{
    if (!AAction->objectName().isEmpty())
        return AAction->objectName();
    auto *menu = AAction->menu<QMenu *>();
    return menu ? menu->objectName() : QString();
}

bool IsSeparator(const QAction *AAction)
{
    // A plain action whose text is "-" also counts as a separator.
    return AAction->isSeparator() || AAction->text() == QLatin1String("-");
}

// Menu bars and pop-up menus of the window; sub-menus are reached through their items.
QList<QWidget *> MenusOf(QWidget *AWindow)
{
    QList<QWidget *> menus;
    for (QMenuBar *bar : AWindow->findChildren<QMenuBar *>())
        menus.append(bar);
    for (QMenu *menu : AWindow->findChildren<QMenu *>())
        if (menu->menuAction()->associatedObjects().isEmpty())
            menus.append(menu);
    return menus;
}

// Set by SetLanguageFilePath; when empty, LanguageFilePath searches for the file.
QString LanguageFileOverride;

} // namespace

// FXmlEnable is set only on the last line, after the file has loaded, so both early returns leave
// it unset.
TTavroLanguage::TTavroLanguage(QWidget *AWinControl, const QString &AFileName, const QString &AFormName)
    : FWinControl(AWinControl)
{
    if (IsKnownBroken(AFileName))
        return;
    try {
        FXmlFile = std::make_unique<TXMLIniFileTavro>(AFileName);
    } catch (const EXmlFileError &e) {
        // Recorded as broken, so later translators skip this file until it changes.
        ReportBroken(AFileName, QString::fromStdString(e.what()));
        return;
    }
    // Reading needs no writes to disk; Save turns auto update on.
    FXmlFile->SetAutoUpdate(false);
    PropertyNames = {CaptionKey, TextKey, HintKey};
    // Blank means below or at U+0020 at both ends, control characters included.
    QString trimmed = AFormName;
    // For example, " \t" trims to nothing, so the window's object name is used. A name that is not
    // blank is kept as given, untrimmed.
    while (!trimmed.isEmpty() && trimmed.front().unicode() <= 0x20)
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && trimmed.back().unicode() <= 0x20)
        trimmed.chop(1);
    if (!trimmed.isEmpty())
        FFormName = AFormName;
    else if (FWinControl)
        FFormName = FWinControl->objectName();
    else
        FFormName = QStringLiteral("_default");
    FXmlEnable = true;
}

TTavroLanguage::~TTavroLanguage() = default;

void TTavroLanguage::SetErrorHandler(std::function<void(const QString &)> AHandler)
{
    const QMutexLocker lock(&BrokenMutex);
    ErrorHandler = std::move(AHandler);
}

// The top call, with a null control, opens the form's section and translates the title and menus.
// Recursive calls pass a control and its node. Returns false when disabled, when there is no
// window or when the section is missing. Otherwise it returns the result of the last recursive
// call, or true when no control had a node.
bool TTavroLanguage::Load(QWidget *AParentControl, const QDomElement &AParentNode)
{
    if (!FXmlEnable)
        return false;
    QWidget *parent = AParentControl;
    QDomElement parentNode = AParentNode;
    if (!parent) {
        parent = FWinControl;
        if (!parent)
            return false;
        FXmlFile->SetAutoUpdate(false);
        // Absolute, so that a translator used twice finds the same section.
        if (!FXmlFile->OpenNode(SectionPath(FFormName), false))
            return false;
        parentNode = FXmlFile->CurrentNode();
        if (parent->isWindow())
            parent->setWindowTitle(FXmlFile->ReadString(CaptionKey, parent->windowTitle(), parentNode));
        TranslateMenus(parent, parentNode);
    }

    bool result = true;
    for (QWidget *control : ControlsOf(parent)) {
        // A control with no node is skipped, and so are all its children.
        const QDomElement node = FXmlFile->ChildNodeByName(control->objectName(), parentNode);
        if (node.isNull())
            continue;
        // LoadSpecial returns true when it has fully handled the control. Otherwise the generic
        // Caption, Text and Hint are applied as well.
        if (!LoadSpecial(control, node)) {
            for (const QString &name : PropertyNames) {
                QString current;
                // An empty built-in text stays empty.
                if (GetTextProperty(control, name, current) && !current.isEmpty())
                    SetTextProperty(control, name, FXmlFile->ReadString(name, current, node));
            }
        }
        result = Load(control, node);
    }
    return result;
}

// Views read their column captions with the current ones as defaults, and only columns that exist
// are changed. Combo items are replaced only when a ListItem node is present. Radio buttons take
// texts by position, and surplus entries on either side are ignored.
bool TTavroLanguage::LoadSpecial(QWidget *AControl, const QDomElement &ANode)
{
    if (QAbstractItemView *view = ReportView(AControl)) {
        QStringList captions = ColumnCaptions(view);
        const qsizetype columns = captions.size();
        FXmlFile->ReadStrings(ColumnCaptionKey, captions, ANode);
        // Bounded by the column count taken before the read, so extra stored captions create no
        // columns.
        for (qsizetype i = 0; i < columns && i < captions.size(); ++i)
            SetColumnCaption(view, static_cast<int>(i), captions[i]);
        return true;
    }
    if (auto *combo = qobject_cast<QComboBox *>(AControl)) {
        QStringList items = ComboItems(combo);
        if (!FXmlFile->ChildNodeByName(ListItemKey, ANode).isNull()) {
            FXmlFile->ReadStrings(ListItemKey, items, ANode);
            SetComboItems(combo, items);
        }
        combo->setToolTip(FXmlFile->ReadString(HintKey, combo->toolTip(), ANode));
        return true;
    }
    const QList<QRadioButton *> radios = RadioItems(AControl);
    if (!radios.isEmpty() && !FXmlFile->ChildNodeByName(ListItemKey, ANode).isNull()) {
        QStringList items;
        FXmlFile->ReadStrings(ListItemKey, items, ANode);
        for (qsizetype i = 0; i < radios.size() && i < items.size(); ++i)
            radios[i]->setText(items[i]);
    }
    // Every line edit has a prompt, so every one is treated as a search box.
    if (auto *edit = qobject_cast<QLineEdit *>(AControl)) {
        edit->setToolTip(FXmlFile->ReadString(HintKey, edit->toolTip(), ANode));
        edit->setPlaceholderText(FXmlFile->ReadString(TextHintKey, edit->placeholderText(), ANode));
    }
    // Returns false so that radio groups and line edits still get the generic properties.
    return false;
}

// Each menu is matched by its object name under the window's section.
void TTavroLanguage::TranslateMenus(QWidget *AWindow, const QDomElement &ASection)
{
    for (QWidget *menu : MenusOf(AWindow)) {
        const QDomElement node = FXmlFile->ChildNodeByName(menu->objectName(), ASection);
        if (!node.isNull())
            TranslateMenuItems(menu->actions(), node);
    }
}

void TTavroLanguage::TranslateMenuItems(const QList<QAction *> &AActions, const QDomElement &AParentNode)
{
    for (QAction *action : AActions) {
        if (IsSeparator(action))
            continue;
        const QDomElement node = FXmlFile->ChildNodeByName(MenuItemName(action), AParentNode);
        if (node.isNull())
            continue;
        action->setText(FXmlFile->ReadString(CaptionKey, action->text(), node));
        if (auto *subMenu = action->menu<QMenu *>())
            TranslateMenuItems(subMenu->actions(), node);
    }
}

// Returns ADefault when disabled or when the section is missing. Otherwise it reads AKey from the
// section it just opened.
QString TTavroLanguage::LoadString(const QString &AGroupPath, const QString &AKey, const QString &ADefault)
{
    if (!FXmlEnable || !FXmlFile->OpenNode(SectionPath(AGroupPath), false))
        return ADefault;
    return FXmlFile->ReadString(AKey, ADefault);
}

// Mirrors Load but creates every node it needs. Returns true once the section is open, whatever
// happens to the controls below it.
bool TTavroLanguage::Save(QWidget *AParentControl, const QDomElement &AParentNode)
{
    if (!FXmlEnable)
        return false;
    QWidget *parent = AParentControl;
    QDomElement parentNode = AParentNode;
    if (!parent) {
        parent = FWinControl;
        if (!parent)
            return false;
        // Turned on before the section is opened and written.
        FXmlFile->SetAutoUpdate(true);
        try {
            if (!FXmlFile->OpenNode(SectionPath(FFormName), true))
                return false;
        } catch (const EXmlFileError &e) {
            qWarning("language section %s not written: %s", qUtf8Printable(FFormName), e.what());
            return false;
        }
        parentNode = FXmlFile->CurrentNode();
        if (parent->isWindow())
            FXmlFile->WriteString(CaptionKey, parent->windowTitle(), parentNode);
        SaveMenus(parent, parentNode);
    }

    for (QWidget *control : ControlsOf(parent)) {
        // Every named control gets a node, even when it has nothing to write.
        const QDomElement node = FXmlFile->CreateNodeOrExists(control->objectName(), parentNode);
        if (node.isNull())
            continue;
        if (!SaveSpecial(control, node)) {
            for (const QString &name : PropertyNames) {
                QString current;
                // Empty texts are not written, matching Load, which leaves empty texts as they
                // are.
                if (GetTextProperty(control, name, current) && !current.isEmpty())
                    FXmlFile->WriteString(name, current, node);
            }
        }
        Save(control, node);
    }
    return true;
}

// Column captions and combo items are always written, even when empty. Tooltips and placeholders
// are written only when set.
bool TTavroLanguage::SaveSpecial(QWidget *AControl, const QDomElement &ANode)
{
    if (QAbstractItemView *view = ReportView(AControl)) {
        FXmlFile->WriteStrings(ColumnCaptionKey, ColumnCaptions(view), ANode);
        return true;
    }
    if (auto *combo = qobject_cast<QComboBox *>(AControl)) {
        FXmlFile->WriteStrings(ListItemKey, ComboItems(combo), ANode);
        if (!combo->toolTip().isEmpty())
            FXmlFile->WriteString(HintKey, combo->toolTip(), ANode);
        return true;
    }
    const QList<QRadioButton *> radios = RadioItems(AControl);
    if (!radios.isEmpty()) {
        QStringList items;
        for (const QRadioButton *radio : radios)
            items.append(radio->text());
        FXmlFile->WriteStrings(ListItemKey, items, ANode);
    }
    if (auto *edit = qobject_cast<QLineEdit *>(AControl)) {
        if (!edit->placeholderText().isEmpty())
            FXmlFile->WriteString(TextHintKey, edit->placeholderText(), ANode);
    }
    return false;
}

void TTavroLanguage::SaveMenus(QWidget *AWindow, const QDomElement &ASection)
{
    for (QWidget *menu : MenusOf(AWindow)) {
        const QDomElement node = FXmlFile->CreateNodeOrExists(menu->objectName(), ASection);
        if (!node.isNull())
            SaveMenuItems(menu->actions(), node);
    }
}

void TTavroLanguage::SaveMenuItems(const QList<QAction *> &AActions, const QDomElement &AParentNode)
{
    for (QAction *action : AActions) {
        if (IsSeparator(action))
            continue;
        const QDomElement node = FXmlFile->CreateNodeOrExists(MenuItemName(action), AParentNode);
        if (node.isNull())
            continue;
        FXmlFile->WriteString(CaptionKey, action->text(), node);
        if (auto *subMenu = action->menu<QMenu *>())
            SaveMenuItems(subMenu->actions(), node);
    }
}

// Writes the value to the file at once. The result of OpenNode is not checked.
void TTavroLanguage::SaveString(const QString &AGroupPath, const QString &AKey, const QString &AValue)
{
    if (!FXmlEnable)
        return;
    FXmlFile->OpenNode(SectionPath(AGroupPath), true);
    FXmlFile->WriteString(AKey, AValue);
    FXmlFile->UpdateFile();
}

// Does nothing when the file does not exist. The empty form name makes the constructor fall back
// to the window's object name, and a given AFormName then replaces it.
void TranslateControl(QWidget *AControl, const QString &AFileName, const QString &AFormName)
{
    if (!QFileInfo::exists(AFileName))
        return;
    TTavroLanguage language(AControl, AFileName, QString());
    if (!AFormName.isEmpty())
        language.SetFormName(AFormName);
    language.Load();
}

// A null window is enough here, because LoadString opens its own section.
QString LoadLangStringFromFile(const QString &AFileName, const QString &AGroup, const QString &AKey,
                               const QString &ADefault)
{
    if (!QFileInfo::exists(AFileName))
        return ADefault;
    TTavroLanguage language(nullptr, AFileName, QString());
    return language.LoadString(AGroup, AKey, ADefault);
}

// For a program at /opt/bin/app, this is /opt/bin/app.language when that file exists. Otherwise it
// is app.language in the share directory, whether or not that file exists.
QString LanguageFilePath()
{
    if (!LanguageFileOverride.isEmpty())
        return LanguageFileOverride;
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString name = program.completeBaseName() + QStringLiteral(".language");
    const QString beside = program.absolutePath() + u'/' + name;
    if (QFileInfo::exists(beside))
        return beside;
    return QStringLiteral(SORVANEL_SHARE_DIR) + u'/' + name;
}

void SetLanguageFilePath(const QString &APath)
{
    LanguageFileOverride = APath;
}

void TranslateForm(QWidget *AWindow, const QString &AFormName)
{
    TranslateControl(AWindow, LanguageFilePath(), AFormName);
}

QString LoadLangString(const QString &AGroup, const QString &AKey, const QString &ADefault)
{
    return LoadLangStringFromFile(LanguageFilePath(), AGroup, AKey, ADefault);
}
