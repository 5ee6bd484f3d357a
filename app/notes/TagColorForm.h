#pragma once

#include "evernote/JsonRecords.h"

#include <QDialog>
#include <QList>

#include <memory>
#include <vector>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;
class TTavroEvernote;

// "Tag Color": the tag names of the signed-in accounts, each drawn in its colour, and
// the commands that give a name a colour or take it away. The dialog works on its own
// copy of the colour list and holds no account, so nothing it uses can go while it runs.
class TTagColorForm : public QDialog {
    Q_OBJECT

public:
    explicit TTagColorForm(QWidget *AParent = nullptr);

    // The working copy from AList, and the names from the accounts' lists already fetched.
    void LoadTagColors(const std::vector<std::shared_ptr<TTavroEvernote>> &AAccounts, const TTagColorList &AList);
    // The working entry of a name by the windows' rule (the first equal to it without
    // regard to the case of A to Z), -1 when none.
    qsizetype IndexOfTagColor(const QString &AName, TColor &AColor) const;
    // The working entries in their order.
    TTagColorList TagColors() const;

    // Both act on the selected name; without a selection they do nothing.
    void popTagColorEditClick();
    void popTagColorDefaultClick();

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    QString SelectedName() const;

    QList<TTagColor> FTagColorList;
    bool FCentred = false;

    QLabel *TagsLabel = nullptr;
    QListWidget *TagListBox = nullptr;
    QToolButton *EditButton = nullptr;
    QPushButton *SaveButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QMenu *TagColorEditPopupMenu = nullptr;
    QAction *popTagColorEdit = nullptr;
    QAction *popTagColorDefault = nullptr;
};

// Runs the dialog modally over the accounts' tag names with a copy of AList. True, and
// AList replaced by the dialog's entries, when the user saved; false otherwise, also
// when a dialog already runs or the dialog went with its parent meanwhile.
bool ShowTagColorForm(const std::vector<std::shared_ptr<TTavroEvernote>> &AAccounts, TTagColorList &AList,
                      QWidget *AParent = nullptr);
