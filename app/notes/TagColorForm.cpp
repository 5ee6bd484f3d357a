/*
 * Builds and runs the "Tag Color" dialog. A delegate paints each tag name by asking the form for
 * its colour. The split Edit button, its menu and a double-click change only the form's working
 * copy of the colour list, and Save or Cancel ends the modal loop. ShowTagColorForm keeps one
 * dialog at a time through a guarded global pointer, loads the copy and the names, runs the
 * dialog, and writes the working list back to the caller only when it was accepted.
 */
#include "TagColorForm.h"

#include "TagColorList.h"
#include "widgets/Language.h"
#include "widgets/WindowHelpers.h"

#include <QColorDialog>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <algorithm>

namespace {

// Background of the selected name: light blue, whatever the style.
const QColor SelectedBackground(0xA6, 0xD2, 0xFF);

// The running dialog; one at a time.
QPointer<TTagColorForm> GTagColorForm;

// Draws each name in its colour (the list's text colour without one) on the list's
// background, or on light blue when selected.
class TTagColorItemDelegate : public QStyledItemDelegate {
public:
    // The delegate is parented to the list, which is a child of the form, so the raw pointers it
    // holds stay valid for as long as it exists.
    TTagColorItemDelegate(TTagColorForm *AForm, QListWidget *AList) : QStyledItemDelegate(AList), FForm(AForm), FList(AList) {}

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        const QString name = AIndex.data(Qt::DisplayRole).toString();
        // text stays invalid when the name has no entry or its stored value is negative
        // (TagColorToQColor returns an invalid colour then); both cases fall back to the palette's
        // text colour.
        TColor stored = 0;
        QColor text;
        if (FForm->IndexOfTagColor(name, stored) >= 0)
            text = TagColorToQColor(stored);
        if (!text.isValid())
            text = FList->palette().color(QPalette::Text);
        // Only the selected state changes the background; the base delegate's paint is never
        // called, so no focus or hover decoration is drawn.
        const bool selected = AOption.state & QStyle::State_Selected;
        APainter->save();
        APainter->fillRect(AOption.rect, selected ? SelectedBackground : FList->palette().color(QPalette::Base));
        APainter->setPen(text);
        APainter->setFont(AOption.font);
        // The text sits 1 pixel in from the top-left on a single line, so a long name is clipped
        // rather than wrapped.
        APainter->drawText(AOption.rect.adjusted(1, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, name);
        APainter->restore();
    }

    // The width comes from the base delegate and the height is the font height plus 2, at least
    // 16: a 14-pixel font gives 16, an 18-pixel one gives 20.
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        // Every row is one line high.
        return QSize(QStyledItemDelegate::sizeHint(AOption, AIndex).width(),
                     std::max(16, AOption.fontMetrics.height() + 2));
    }

private:
    TTagColorForm *FForm;
    QListWidget *FList;
};

} // namespace

TTagColorForm::TTagColorForm(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("TagColorForm"));
    setWindowTitle(QStringLiteral("Tag Color"));
    QFont formFont = font();
    // The fixed pixel size and fixed dialog size go with the absolute geometries set below; the
    // window can be neither resized nor maximised.
    formFont.setPixelSize(12);
    setFont(formFont);
    setFixedSize(309, 274);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    TagsLabel = new QLabel(QStringLiteral("&Tags:"), this);
    TagsLabel->setObjectName(QStringLiteral("TagsLabel"));
    TagsLabel->move(8, 8);

    TagListBox = new QListWidget(this);
    TagListBox->setObjectName(QStringLiteral("TagListBox"));
    TagListBox->setGeometry(8, 29, 289, 203);
    TagListBox->setUniformItemSizes(true);
    TagListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    TagListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The delegate does all row painting and looks up the colour afresh on every paint, so a
    // viewport update is enough to show a change.
    TagListBox->setItemDelegate(new TTagColorItemDelegate(this, TagListBox));
    TagsLabel->setBuddy(TagListBox);
    // Double-clicking a name runs the same edit command as the button and the menu item.
    connect(TagListBox, &QListWidget::itemDoubleClicked, this, [this] { popTagColorEditClick(); });

    TagColorEditPopupMenu = new QMenu(this);
    TagColorEditPopupMenu->setObjectName(QStringLiteral("TagColorEditPopupMenu"));
    popTagColorEdit = TagColorEditPopupMenu->addAction(QStringLiteral("&Edit..."), this, [this] { popTagColorEditClick(); });
    popTagColorEdit->setObjectName(QStringLiteral("popTagColorEdit"));
    TagColorEditPopupMenu->setDefaultAction(popTagColorEdit);
    popTagColorDefault =
        TagColorEditPopupMenu->addAction(QStringLiteral("&Default"), this, [this] { popTagColorDefaultClick(); });
    popTagColorDefault->setObjectName(QStringLiteral("popTagColorDefault"));

    EditButton = new QToolButton(this);
    EditButton->setObjectName(QStringLiteral("EditButton"));
    EditButton->setText(QStringLiteral("&Edit..."));
    EditButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // In MenuButtonPopup mode, clicking the main part runs Edit directly, while the arrow opens
    // the menu holding Edit and Default.
    EditButton->setPopupMode(QToolButton::MenuButtonPopup);
    EditButton->setMenu(TagColorEditPopupMenu);
    EditButton->setGeometry(8, 240, 97, 25);
    connect(EditButton, &QToolButton::clicked, this, [this] { popTagColorEditClick(); });

    SaveButton = new QPushButton(QStringLiteral("&Save"), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    SaveButton->setGeometry(141, 241, 75, 25);
    SaveButton->setDefault(true);
    connect(SaveButton, &QPushButton::clicked, this, &QDialog::accept);

    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(222, 241, 75, 25);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Applied after every widget has its name and caption; the label is sized afterwards so its
    // translated caption fits.
    TranslateForm(this, QStringLiteral("TagColorForm"));
    TagsLabel->adjustSize();
}

void TTagColorForm::LoadTagColors(const std::vector<std::shared_ptr<TTavroEvernote>> &AAccounts,
                                  const TTagColorList &AList)
{
    // Replaces the working copy wholly; entries for names absent from the list stay in the copy
    // and come back out of TagColors.
    FTagColorList = AList.tagcolors;
    TagListBox->clear();
    TagListBox->addItems(CollectTagNames(AAccounts));
}

qsizetype TTagColorForm::IndexOfTagColor(const QString &AName, TColor &AColor) const
{
    // The qualified call reaches the free function; AColor is left as it was when no entry
    // matches.
    const qsizetype index = ::IndexOfTagColor(FTagColorList, AName);
    if (index >= 0)
        AColor = FTagColorList[index].color;
    return index;
}

TTagColorList TTagColorForm::TagColors() const
{
    TTagColorList list;
    list.tagcolors = FTagColorList;
    return list;
}

QString TTagColorForm::SelectedName() const
{
    const QList<QListWidgetItem *> selected = TagListBox->selectedItems();
    // With single selection there is at most one item; an empty string means none, and both
    // commands then do nothing.
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void TTagColorForm::popTagColorEditClick()
{
    const QString name = SelectedName();
    if (name.isEmpty())
        return;
    TColor stored = 0;
    const qsizetype index = IndexOfTagColor(name, stored);
    // The picker opens on the colour the name is currently drawn in.
    QColor initial = index >= 0 ? TagColorToQColor(stored) : QColor();
    if (!initial.isValid())
        initial = TagListBox->palette().color(QPalette::Text);

    // The guard is checked after exec because the nested event loop may destroy the form, for
    // example with its parent; touching members then would use a freed object.
    QPointer<TTagColorForm> self(this);
    QColorDialog dialog(initial, this);
    dialog.setObjectName(QStringLiteral("ColorDialog1"));
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    if (!self || !confirmed)
        return;
    const TColor chosen = QColorToTagColor(dialog.selectedColor());
    // The colour dialog is modal, so the entry found stands where it stood.
    if (index >= 0)
        FTagColorList[index].color = chosen;
    else
        FTagColorList.append(TTagColor{name, chosen});
    TagListBox->viewport()->update();
}

void TTagColorForm::popTagColorDefaultClick()
{
    const QString name = SelectedName();
    if (name.isEmpty())
        return;
    TColor stored = 0;
    const qsizetype index = IndexOfTagColor(name, stored);
    // No entry means the name already draws in the default colour, so there is nothing to remove.
    if (index < 0)
        return;
    FTagColorList.removeAt(index);
    TagListBox->viewport()->update();
}

void TTagColorForm::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // Centres on the parent's top-level window on the first show only; later shows keep the dialog
    // where the user moved it.
    if (!FCentred && parentWidget()) {
        FCentred = true;
        CenterFormOnForm(this, parentWidget()->window());
    }
}

bool ShowTagColorForm(const std::vector<std::shared_ptr<TTavroEvernote>> &AAccounts, TTagColorList &AList,
                      QWidget *AParent)
{
    // A running dialog is raised instead of a second one opening; AList is left untouched.
    if (GTagColorForm) {
        GTagColorForm->activateWindow();
        return false;
    }
    QPointer<TTagColorForm> form = new TTagColorForm(AParent);
    GTagColorForm = form;
    form->LoadTagColors(AAccounts, AList);
    const bool saved = form->exec() == QDialog::Accepted;
    // The dialog goes with its parent when that is freed while it runs.
    if (!form)
        return false;
    if (saved)
        AList = form->TagColors();
    // exec only hides the form, so it is freed here, which also clears GTagColorForm and lets a
    // new dialog open.
    delete form.data();
    return saved;
}
