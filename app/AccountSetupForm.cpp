/*
 * Runs the account setup dialog: a list of stored accounts that can be added through a browser
 * sign-in, edited, erased, disabled and reordered by dragging. FRecords, FRowIds and FCaptions are
 * parallel lists kept in one order. Row ids stay stable across moves and refreshes, so answers
 * from workers and from dialogs that stayed open find their row again. Sign-in results arrive
 * through SorvanelAccountExecuteMacro, wait in a bounded queue and are taken one at a time from
 * the event loop: they are read, checked against the pending sign-in, confirmed by the service off
 * the main thread, and stored once the user agrees. Each change saves the file and refreshes the
 * list, whose first column a background check fills per generation.
 */
#include "AccountSetupForm.h"

#include "AccountOptionForm.h"
#include "HandOff.h"
#include "evernote/JsonFile.h"
#include "evernote/NoteLink.h"
#include "foundation/CommonLib.h"
#include "foundation/CustomScheme.h"
#include "widgets/Language.h"
#include "foundation/WinCrypt.h"

#include <QAction>
#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Each column-0 item carries its row's id under this role.
constexpr int RowIdRole = Qt::UserRole + 1;

// Set by the constructor and cleared by the destructor only when it still points at that dialog.
TAccountSetupForm *gCurrent = nullptr;

// The account list: rows are dragged onto other rows; the dialog moves its records
// itself, so the view only reports where a row was dropped.
class TAccountListView final : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // Gets the dragged row's index and the row it was dropped on, or -1 below the last row.
    std::function<void(int AFrom, int AOnto)> OnRowDropped;

protected:
    void dragMoveEvent(QDragMoveEvent *AEvent) override
    {
        // Drags that come from outside this view are refused, so only internal reordering is
        // offered.
        if (AEvent->source() != this) {
            AEvent->ignore();
            return;
        }
        AEvent->setDropAction(Qt::MoveAction);
        AEvent->accept();
    }
    void dropEvent(QDropEvent *AEvent) override
    {
        if (AEvent->source() != this) {
            AEvent->ignore();
            return;
        }
        // The dragged row is read as the current item; an empty spot under the cursor gives a null
        // item and -1.
        const int from = indexOfTopLevelItem(currentItem());
        QTreeWidgetItem *onto = itemAt(AEvent->position().toPoint());
        // Accepted as a copy, so the view does not remove the dragged row itself.
        AEvent->setDropAction(Qt::CopyAction);
        AEvent->accept();
        // Without a current item (from is -1) nothing is reported.
        if (OnRowDropped && from >= 0)
            OnRowDropped(from, onto ? indexOfTopLevelItem(onto) : -1);
    }
};

// Results that wait while one is checked or asked about; more are dropped.
constexpr qsizetype MaxWaitingResults = 8;

// The translated lead sentence comes first, and the specific reason follows on its own line.
QString RefusedResultText(const QString &AReason)
{
    return LoadLangString(QStringLiteral("Dialog"), QStringLiteral("OAuthRefused"),
                          QStringLiteral("The sign-in result was not accepted; no account was added."))
        + QStringLiteral("\n") + AReason;
}

QString EraseQuestion()
{
    return LoadLangString(QStringLiteral("Dialog"), QStringLiteral("OAuthErase"),
                          QStringLiteral("Can I remove the OAuth Token?\r\n"
                                         "Revoke your access with Evernote's authentication service separately.\r\n")
                              + QStringLiteral("https://") + EvernoteServiceHost()
                              + QStringLiteral("/AuthorizedServices.action"));
}

} // namespace

TAccountSetupForm::TAccountSetupForm(TAccountSetupHost AHost, QWidget *AParent)
    : QDialog(AParent), FHost(std::move(AHost))
{
    setObjectName(QStringLiteral("AccountSetupForm"));
    setWindowTitle(QStringLiteral("Account Setup"));
    CreateControls();
    FUpdated = false;
    TranslateForm(this, QStringLiteral("AccountSetupForm"));
    gCurrent = this;
    LoadAccountList();
}

TAccountSetupForm::~TAccountSetupForm()
{
    // A newer dialog may already have replaced the pointer; only this dialog's own entry is
    // cleared.
    if (gCurrent == this)
        gCurrent = nullptr;
    // Workers are stopped through FWorkers, bounded by the host's WorkerStopBound, before the
    // dialog's members are destroyed.
    FWorkers.StopAndJoin(FHost.WorkerStopBound);
}

// Null while no setup dialog exists.
TAccountSetupForm *TAccountSetupForm::Current()
{
    return gCurrent;
}

void TAccountSetupForm::CreateControls()
{
    AccountListLabel = new QLabel(QStringLiteral("&Accounts:"), this);
    AccountListLabel->setObjectName(QStringLiteral("AccountListLabel"));

    auto *view = new TAccountListView(this);
    FListView = view;
    FListView->setObjectName(QStringLiteral("AccountListView"));
    AccountListLabel->setBuddy(FListView);
    FListView->setColumnCount(5);
    FListView->setHeaderLabels({QStringLiteral("Username"), QStringLiteral("Shard"), QStringLiteral("User Id"),
                                QStringLiteral("Created"), QStringLiteral("Expire")});
    FListView->setRootIsDecorated(false);
    FListView->setUniformRowHeights(true);
    FListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FListView->setSelectionMode(QAbstractItemView::SingleSelection);
    FListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FListView->setDragEnabled(true);
    FListView->setAcceptDrops(true);
    FListView->setDropIndicatorShown(true);
    // InternalMove works together with TAccountListView's drop handling, which accepts only drops
    // from this view.
    FListView->setDragDropMode(QAbstractItemView::InternalMove);
    FListView->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView *header = FListView->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Column 0 stretches to fill what is left, so its zero entry is never used.
    const int widths[] = {0, 80, 90, 120, 120};
    for (int column = 1; column < 5; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, widths[column]);
    }
    FListView->headerItem()->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    FListView->headerItem()->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    view->OnRowDropped = [this](int AFrom, int AOnto) {
        // After the drag has ended: the view is still inside its own drop handling here.
        QTimer::singleShot(0, this, [this, AFrom, AOnto] { MoveRow(AFrom, AOnto); });
    };

    AddButton = new QToolButton(this);
    AddButton->setObjectName(QStringLiteral("AddButton"));
    AddButton->setText(QStringLiteral("A&dd"));
    // The main part of the button starts the default-browser sign-in, and the arrow opens the
    // menu.
    AddButton->setPopupMode(QToolButton::MenuButtonPopup);
    AddButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    AddButtonMenu = new QMenu(AddButton);
    AddButtonMenu->setObjectName(QStringLiteral("AddButtonMenu"));
    QAction *browser = AddButtonMenu->addAction(QStringLiteral("OAuth &Default Browser"));
    browser->setObjectName(QStringLiteral("AddDefaultBrowserMenu"));
    QAction *copy = AddButtonMenu->addAction(QStringLiteral("&Copy OAuth URL"));
    copy->setObjectName(QStringLiteral("AddCopyUrlMenu"));
    AddButtonMenu->setDefaultAction(browser);
    AddButton->setMenu(AddButtonMenu);
    connect(AddButton, &QToolButton::clicked, this, [this] { AddAccount(false); });
    connect(browser, &QAction::triggered, this, [this] { AddAccount(false); });
    connect(copy, &QAction::triggered, this, [this] { AddAccount(true); });

    EditButton = new QPushButton(QStringLiteral("&Edit"), this);
    EditButton->setObjectName(QStringLiteral("EditButton"));
    // Without auto-default, a focused Edit, Erase or Close button does not take Enter.
    EditButton->setAutoDefault(false);
    EraseButton = new QPushButton(QStringLiteral("E&rase"), this);
    EraseButton->setObjectName(QStringLiteral("EraseButton"));
    EraseButton->setAutoDefault(false);
    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setAutoDefault(false);
    connect(EditButton, &QPushButton::clicked, this, &TAccountSetupForm::EditSelected);
    connect(EraseButton, &QPushButton::clicked, this, &TAccountSetupForm::EraseSelected);
    // Close rejects the dialog; what the caller learns comes from Updated(), not from the dialog's
    // result code.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(FListView, &QTreeWidget::itemDoubleClicked, this, [this] { EditSelected(); });

    DisablePopupMenu = new QMenu(this);
    DisablePopupMenu->setObjectName(QStringLiteral("DisablePopupMenu"));
    QAction *disable = DisablePopupMenu->addAction(QStringLiteral("&Disable"));
    disable->setObjectName(QStringLiteral("DisableMenu"));
    QAction *enable = DisablePopupMenu->addAction(QStringLiteral("&Enable"));
    enable->setObjectName(QStringLiteral("EnableMenu"));
    connect(disable, &QAction::triggered, this, [this] { SetSelectedDisabled(true); });
    connect(enable, &QAction::triggered, this, [this] { SetSelectedDisabled(false); });
    // The popup opens only while a row is selected; ShowPopup checks that itself.
    connect(FListView, &QWidget::customContextMenuRequested, this, &TAccountSetupForm::ShowPopup);

    auto *left = new QVBoxLayout;
    left->addWidget(AccountListLabel);
    left->addWidget(FListView, 1);
    auto *right = new QVBoxLayout;
    // The spacing equals the label's height, so the first button lines up with the top of the
    // list.
    right->addSpacing(AccountListLabel->sizeHint().height());
    right->addWidget(AddButton);
    right->addWidget(EditButton);
    right->addWidget(EraseButton);
    right->addStretch(1);
    right->addWidget(CloseButton);
    // The list's five columns take most of the fixed width; the buttons keep to a narrow strip.
    for (QWidget *button : std::initializer_list<QWidget *>{AddButton, EditButton, EraseButton, CloseButton})
        button->setFixedWidth(76);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addLayout(left, 1);
    layout->addLayout(right);

    // The fixed columns take 410 pixels; the dialog widens until "Username" keeps room for a
    // username or "(Auth failed)" beside them.
    const QFontMetrics metrics(FListView->font());
    // If "(Auth failed)" advances 80 px, then 80 + 24 = 104, which is below 160, so 160 is used.
    // With a 1 px frame and a 17 px scroll bar the list is 160 + 410 + 2 + 17 = 589, and the
    // dialog is 8 + 589 + 6 + 76 + 8 = 687 px wide.
    const int usernameWidth = std::max(160, metrics.horizontalAdvance(QStringLiteral("(Auth failed)")) + 24);
    int fixedColumns = 0;
    for (int column = 1; column < 5; ++column)
        fixedColumns += widths[column];
    const int listWidth = usernameWidth + fixedColumns + 2 * FListView->frameWidth() +
                          FListView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FListView);
    const QMargins margins = layout->contentsMargins();
    const int width = margins.left() + listWidth + layout->spacing() + 76 + margins.right();
    setFixedSize(std::max(572, width), 247);
}

void TAccountSetupForm::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // Spontaneous show events come from the window system, for example on a restore; only the
    // program's own show centres the dialog, on the host's CenterOn widget or else on its parent.
    if (!AEvent->spontaneous())
        CenterFormOnForm(this, FHost.CenterOn ? FHost.CenterOn : parentWidget());
}

int TAccountSetupForm::Message(const QString &AText, TMsgDlgType AType, TMsgDlgButtons AButtons)
{
    // A host message function replaces the standard centred message box when it is set.
    if (FHost.Message)
        return FHost.Message(AText, AType, AButtons, this);
    return MessageDlgCenter(AText, AType, AButtons, this);
}

// ---- the list -------------------------------------------------------------------

void TAccountSetupForm::LoadAccountList()
{
    // All three parallel lists are cleared together so they stay the same length.
    FRecords.clear();
    FRowIds.clear();
    FCaptions.clear();
    TEvernoteAccountList list;
    const TJsonFileRead read = LoadJsonRecord(FHost.AccountsPath, list);
    // An unreadable file leaves the list empty and is reported only after the empty view is built;
    // every other status that is not Loaded shows the empty list without a message.
    if (read.Status == TJsonFileStatus::Corrupt) {
        RebuildView();
        Message(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("AccountsUnreadable"),
                               QStringLiteral("The account list \"accounts.json\" cannot be read. The list starts "
                                              "empty; the unreadable file is kept beside it when the list is saved.")),
                TMsgDlgType::mtError, mbOK);
        return;
    }
    if (read.Status != TJsonFileStatus::Loaded) {
        RebuildView();
        return;
    }
    for (const TEvernoteAccount &entry : list.accounts) {
        FRecords.append(entry);
        // Each record gets a fresh id from the counter; ids are not reused while the dialog lives.
        FRowIds.append(FNextRowId++);
        FCaptions.append(QString());
    }
    AccountListUpdate();
}

void TAccountSetupForm::SaveAccountList()
{
    // The flag is set before the write, so the caller sees an update even when saving fails.
    FUpdated = true;
    TEvernoteAccountList list;
    list.accounts = FRecords;
    if (!SaveJsonRecord(FHost.AccountsPath, list, TJsonFileKind::Secret))
        Message(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("AccountsNotSaved"),
                               QStringLiteral("The account list \"accounts.json\" could not be written.")),
                TMsgDlgType::mtError, mbOK);
}

void TAccountSetupForm::AccountListUpdate()
{
    using namespace accountintake;
    // Each refresh opens a new generation, and SetCaption drops any answer from an older one.
    ++FGeneration;
    const QDateTime now = FHost.Clock->Now();
    std::vector<TNameCheck> checks;
    // Rows are visited from the last to the first, so the worker answers for the bottom row first.
    for (int row = int(FRecords.size()) - 1; row >= 0; --row) {
        // Cleared captions leave the first column blank until this generation's answers arrive.
        FCaptions[row].clear();
        const TEvernoteAccount &record = FRecords.at(row);
        TNameCheck check;
        check.RowId = FRowIds.at(row);
        // A token that does not decrypt is passed on as its stored text.
        if (!DecryptToken(record.token, check.RawToken))
            check.RawToken = record.token;
        check.StoreUrl = record.storeUrl;
        check.Disabled = record.disable;
        check.Expiry = record.expiry;
        // The host's user-name lookup runs only for enabled rows that have not expired; the others
        // get their marker from FirstColumnText without a sign-in.
        if (!check.Disabled && check.Expiry.isValid() && now <= check.Expiry && FHost.UsernameFromToken)
            check.KnownUsername = FHost.UsernameFromToken(check.RawToken);
        checks.push_back(std::move(check));
    }
    RebuildView();
    // One pending answer per row; each current-generation SetCaption counts one down.
    FPendingChecks = int(checks.size());
    if (checks.empty())
        return;

    // A check that a newer refresh replaces stops before its next row.
    if (FCheckCancel)
        FCheckCancel->store(true);
    FCheckCancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = FGeneration;
    // The host's sign-in function is used when set, otherwise a real service sign-in with caches
    // under the host's data folder.
    const TSignInName signIn = FHost.SignIn ? FHost.SignIn : ServiceSignIn(FHost.DataDir);
    const std::shared_ptr<platform::IClock> clock = FHost.Clock;
    // A check that was let go reports to no freed window: the guard is read on the main thread.
    const QPointer<TAccountSetupForm> form(this);
    const bool started = FWorkers.Start([checks = std::move(checks), generation, signIn, clock, form,
                                         cancel = FCheckCancel](std::stop_token AStop) {
        for (const TNameCheck &check : checks) {
            // Stop and cancel are checked only between rows; a sign-in already in progress
            // finishes first.
            if (AStop.stop_requested() || cancel->load())
                return;
            const QString text = FirstColumnText(check, clock->Now(), signIn);
            // The caption goes to the main thread with the row's id and generation; the QPointer
            // lets HandToMainThread skip a dialog that is gone.
            HandToMainThread(form, [id = check.RowId, generation, text](TAccountSetupForm &AForm) {
                AForm.SetCaption(id, generation, text);
            });
        }
    });
    // When no worker starts, nothing is pending, so Checking() is false.
    if (!started)
        FPendingChecks = 0;
}

void TAccountSetupForm::SetCaption(quint64 ARowId, quint64 AGeneration, const QString &AText)
{
    // A later refresh has its own check; this one's rows may have changed since.
    if (AGeneration != FGeneration)
        return;
    // Only answers of the current generation count down, and the count never goes below zero.
    if (FPendingChecks > 0)
        --FPendingChecks;
    // The row is found by id because rows may have moved or been erased since the check began; an
    // erased row's answer is dropped after it counts down.
    const int row = int(FRowIds.indexOf(ARowId));
    if (row < 0)
        return;
    FCaptions[row] = AText;
    WriteRow(row);
    // The viewport is repainted once the last answer of this generation is in.
    if (FPendingChecks == 0)
        FListView->viewport()->update();
}

bool TAccountSetupForm::Checking() const
{
    return FPendingChecks > 0;
}

void TAccountSetupForm::RebuildView()
{
    // The selection is remembered by row id so it follows its record through the rebuild.
    const int selected = SelectedRow();
    const quint64 selectedId = selected >= 0 && selected < FRowIds.size() ? FRowIds.at(selected) : 0;
    FListView->clear();
    for (int row = 0; row < FRecords.size(); ++row) {
        auto *item = new QTreeWidgetItem(FListView);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
        item->setData(0, RowIdRole, FRowIds.at(row));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
        // WriteRow finds the item just created, since it was appended at index row.
        WriteRow(row);
        if (FRowIds.at(row) == selectedId)
            FListView->setCurrentItem(item);
    }
}

void TAccountSetupForm::WriteRow(int ARow)
{
    // The view may hold fewer rows than the records, for example between a record change and the
    // next rebuild; such a row is skipped.
    QTreeWidgetItem *item = FListView->topLevelItem(ARow);
    if (!item)
        return;
    const TEvernoteAccount &record = FRecords.at(ARow);
    const QDateTime now = FHost.Clock->Now();
    item->setText(0, FCaptions.at(ARow));
    item->setText(1, record.shard);
    item->setText(2, QString::number(record.userid));
    item->setText(3, accountintake::AccountDateText(record.created, now));
    item->setText(4, accountintake::AccountDateText(record.expiry, now));
}

int TAccountSetupForm::SelectedRow() const
{
    QTreeWidgetItem *item = FListView->currentItem();
    // A current item that is not selected counts as no selection.
    if (!item || !item->isSelected())
        return -1;
    return FListView->indexOfTopLevelItem(item);
}

void TAccountSetupForm::SelectRow(int ARow)
{
    if (QTreeWidgetItem *item = FListView->topLevelItem(ARow)) {
        FListView->setCurrentItem(item);
        item->setSelected(true);
    }
}

QString TAccountSetupForm::RowCaption(int ARow) const
{
    // An out-of-range row gives an empty caption.
    return ARow >= 0 && ARow < FCaptions.size() ? FCaptions.at(ARow) : QString();
}

// ---- the commands -----------------------------------------------------------------

void TAccountSetupForm::SorvanelAccountExecuteMacro(const QStringList &AMsg)
{
    // A page that starts the URL protocol again and again fills no endless queue.
    if (AMsg.isEmpty() || FWaitingResults.size() >= MaxWaitingResults)
        return;
    // Only the first item of the message is queued as a result line.
    FWaitingResults.append(AMsg.front());
    ScheduleNextResult();
}

bool TAccountSetupForm::TakingResults() const
{
    // True while a result is in progress, posted to the event loop, or still queued.
    return FTakingResult || FNextResultPosted || !FWaitingResults.isEmpty();
}

void TAccountSetupForm::ScheduleNextResult()
{
    // At most one result is in progress or posted at any time; the rest wait in the queue.
    if (FTakingResult || FNextResultPosted || FWaitingResults.isEmpty())
        return;
    // Never inside the hand-over itself: taking a result may ask the user.
    FNextResultPosted = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before TakeNextResult runs so that it can schedule the following
        // result.
        FNextResultPosted = false;
        TakeNextResult();
    });
}

void TAccountSetupForm::FinishResult()
{
    // Ends the current result and moves on to the next queued one, if any.
    FTakingResult = false;
    ScheduleNextResult();
}

void TAccountSetupForm::TakeNextResult()
{
    using namespace accountintake;
    if (FTakingResult || FWaitingResults.isEmpty())
        return;
    // The line leaves the queue whatever the outcome; the trust reference is derived from the
    // host's sign-in page address.
    const TIntake intake = ReadOAuthResult(FWaitingResults.takeFirst(), OAuthTrustReference(FHost.OAuthPageUrl));
    // An ignored result moves straight on without setting FTakingResult.
    if (intake.Status == TIntakeStatus::Ignored) {
        ScheduleNextResult();
        return;
    }
    // Set before any message box, whose nested event loop could otherwise start another result.
    FTakingResult = true;
    // A message box runs a nested loop in which the dialog may be deleted, so later steps check
    // this guard.
    const QPointer<TAccountSetupForm> self(this);
    // The pending check comes first, so even a refused result gets the "not started" message when
    // no sign-in is waiting.
    if (!FHost.PendingSignIn || !FHost.PendingSignIn->IsPending()) {
        Message(SignInNotStartedText(intake.User), TMsgDlgType::mtWarning, mbOK);
    } else if (intake.Status == TIntakeStatus::Refused) {
        Message(RefusedResultText(intake.Reason), TMsgDlgType::mtError, mbOK);
    } else {
        // A result that holds together may still carry a token of someone else's making:
        // the service names the token's owner first, off the main thread.
        const TTokenOwnerCheck check = FHost.TokenOwner ? FHost.TokenOwner : ServiceTokenOwner();
        // The token and store URL are copied into the worker lambda; the answer reaches
        // TakeCheckedResult only while the dialog still exists, and FinishResult is given as the
        // closing callback.
        StartHandOff(
            FWorkers, this,
            [check, token = intake.Token, storeUrl = intake.Record.storeUrl](std::stop_token AStop) {
                return check(token, storeUrl, AStop);
            },
            [self, intake](TTokenOwner AOwner) {
                if (self)
                    self->TakeCheckedResult(intake, AOwner);
            },
            [this] { FinishResult(); });
        return;
    }
    // After a message the dialog may be gone; only a living dialog moves on.
    if (self)
        FinishResult();
}

void TAccountSetupForm::TakeCheckedResult(const accountintake::TIntake &AIntake,
                                          const accountintake::TTokenOwner &AOwner)
{
    const QPointer<TAccountSetupForm> self(this);
    // A refusal is shown as an error; otherwise the user is asked to store the result.
    if (const QString refusal = accountintake::TokenOwnerRefusal(AIntake, AOwner); !refusal.isEmpty())
        Message(RefusedResultText(refusal), TMsgDlgType::mtError, mbOK);
    else
        StoreResult(AIntake, AOwner);
    if (self)
        FinishResult();
}

void TAccountSetupForm::StoreResult(const accountintake::TIntake &AIntake, const accountintake::TTokenOwner &AOwner)
{
    using namespace accountintake;
    // The sign-in ends with its first confirmed result, whatever the user answers.
    if (FHost.PendingSignIn)
        FHost.PendingSignIn->End();
    const QPointer<TAccountSetupForm> self(this);
    // An unknown shard and user id asks to add the account; a known one asks to replace it only if
    // the token differs.
    const int stored = IndexOfAccount(FRecords, AIntake.Record.shard, AIntake.Record.userid);
    if (stored < 0) {
        const QString question =
            LoadLangString(QStringLiteral("Dialog"), QStringLiteral("OAuthAdd"),
                           QStringLiteral("Add the account of %1 (%2)?"))
                .arg(OneLineName(AOwner.Username), AIntake.User);
        // Answering No, or a dialog that disappeared during the question, stores nothing.
        if (Message(question, TMsgDlgType::mtConfirmation, TMsgDlgButtons(mbYes) | mbNo) != mrYes || !self)
            return;
    } else {
        QString storedToken;
        if (!DecryptToken(FRecords.at(stored).token, storedToken))
            storedToken = FRecords.at(stored).token;
        const QString caption = FCaptions.value(stored);
        // The row's caption names the user unless it is empty or a marker in parentheses; with
        // "(Expired)", the user reads as "s1/123".
        const QString user = caption.isEmpty() || caption.startsWith(QLatin1Char('(')) ? AIntake.User : caption;
        // An identical token asks nothing, and the record is refreshed without a question.
        if (storedToken != AIntake.Token
            && (Message(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("OAuthReplace"),
                                       QStringLiteral("Replace the stored sign-in of %1?"))
                            .arg(OneLineName(user)),
                        TMsgDlgType::mtConfirmation, TMsgDlgButtons(mbYes) | mbNo)
                    != mrYes
                || !self))
            return;
    }
    TEvernoteAccount record = AIntake.Record;
    try {
        // The host's encrypt function is used when set; any std::exception it throws stops the
        // store with a message.
        record.token = FHost.Encrypt ? FHost.Encrypt(AIntake.Token) : EncryptToken(AIntake.Token);
    } catch (const std::exception &) {
        Message(LoadLangString(QStringLiteral("Dialog"), QStringLiteral("OAuthCipherFailed"),
                               QStringLiteral("The token could not be encrypted; no account was added.")),
                TMsgDlgType::mtError, mbOK);
        return;
    }
    // The rows may have changed while the question was open: the row is looked up again.
    const int before = int(FRecords.size());
    // MergeAccount looks up the row again. An appended record lands at index `before`, and an id
    // and an empty caption are appended to keep the three lists aligned.
    const int row = MergeAccount(FRecords, record);
    if (row >= before) {
        FRowIds.append(FNextRowId++);
        FCaptions.append(QString());
    }
    // Save, then refresh, then select, so the merged row is highlighted after the rebuild.
    SaveAccountList();
    AccountListUpdate();
    SelectRow(row);
    // The result came in through the browser, so the dialog's window is brought to the front.
    if (QWidget *window = this->window()) {
        window->raise();
        window->activateWindow();
    }
}

void TAccountSetupForm::AddAccount(bool ACopyUrl)
{
    const QString text =
        ACopyUrl ? LoadLangString(QStringLiteral("Dialog"), QStringLiteral("OAuthUrlCopy"),
                                  QStringLiteral("Copy the authentication URL to the clipboard.\r\n"
                                                 "Keep this window open until the authentication is complete."))
                 : LoadLangString(QStringLiteral("Dialog"), QStringLiteral("OAuthStart"),
                                  QStringLiteral("Open the authentication URL in your default browser.\r\n"
                                                 "Keep this window open until the authentication is complete."));
    // Cancelling starts no sign-in.
    if (Message(text, TMsgDlgType::mtInformation, TMsgDlgButtons(mbOK) | mbCancel) != mrOk)
        return;
    // Without a custom scheme nothing is registered and no sign-in is marked as pending.
    if (!FHost.CustomScheme)
        return;
    // The browser ends the sign-in on the program's URL protocol.
    if (!FHost.CustomScheme->RegExists())
        FHost.CustomScheme->RegSet();
    // The wait starts before the URL is copied or opened, so an early result is still taken.
    if (FHost.PendingSignIn)
        FHost.PendingSignIn->Start();
    if (ACopyUrl) {
        FHost.CustomScheme->CopyUrl();
        return;
    }
    if (FHost.CustomScheme->OpenUrl())
        return;
    // Without a browser the dialog would wait for a result that cannot come: the user
    // opens the page by hand.
    const QString noBrowser =
        LoadLangString(QStringLiteral("Dialog"), QStringLiteral("OAuthNoBrowser"),
                       QStringLiteral("No web browser could be opened. Open this address in a browser:\r\n"
                                      "%URL%\r\n"
                                      "\"Copy OAuth URL\" on the drop-down menu of \"Add\" puts it on the clipboard.\r\n"
                                      "Keep this window open until the authentication is complete."));
    // The translated text is copied before "%URL%" is replaced with the scheme's address.
    Message(QString(noBrowser).replace(QStringLiteral("%URL%"), FHost.CustomScheme->Url()), TMsgDlgType::mtWarning,
            mbOK);
}

void TAccountSetupForm::EditSelected()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The row id is kept because records may move or be replaced while the option dialog is open.
    const quint64 id = FRowIds.at(row);
    TEvernoteAccount record = FRecords.at(row);
    const bool accepted = FHost.EditAccount ? FHost.EditAccount(record, this) : ShowAccountOption(record, this);
    // A sign-in result may have replaced the row's record while the option dialog ran.
    const int current = int(FRowIds.indexOf(id));
    if (!accepted || current < 0)
        return;
    // Only the three option fields are copied into the current row, so a token and dates stored
    // meanwhile are kept.
    FRecords[current].disable = record.disable;
    FRecords[current].browserPath = record.browserPath;
    FRecords[current].browserOption = record.browserOption;
    SaveAccountList();
    AccountListUpdate();
}

void TAccountSetupForm::EraseSelected()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const quint64 id = FRowIds.at(row);
    // The id is saved before the question, and the row is looked up again afterwards, because rows
    // may change while it is open.
    if (Message(EraseQuestion(), TMsgDlgType::mtConfirmation, TMsgDlgButtons(mbYes) | mbNo) != mrYes)
        return;
    const int current = int(FRowIds.indexOf(id));
    if (current < 0)
        return;
    FRecords.removeAt(current);
    FRowIds.removeAt(current);
    FCaptions.removeAt(current);
    SaveAccountList();
    AccountListUpdate();
}

void TAccountSetupForm::SetSelectedDisabled(bool ADisable)
{
    const int row = SelectedRow();
    // Asking for the state a row already has saves nothing.
    if (row < 0 || FRecords.at(row).disable == ADisable)
        return;
    FRecords[row].disable = ADisable;
    SaveAccountList();
    AccountListUpdate();
}

void TAccountSetupForm::MoveRow(int AFrom, int AOnto)
{
    // With five rows, dragging row 0 onto row 2 gives target 2, and QList::move puts the record at
    // index 2.
    const int target = accountintake::DropTarget(AFrom, AOnto, int(FRecords.size()));
    if (target < 0)
        return;
    // All three lists move in step, so ids and captions stay with their records.
    FRecords.move(AFrom, target);
    FRowIds.move(AFrom, target);
    FCaptions.move(AFrom, target);
    RebuildView();
    SelectRow(target);
}

void TAccountSetupForm::ShowPopup(const QPoint &APos)
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // Only the action that changes the row's state is shown: Disable for an enabled row, Enable
    // for a disabled one.
    const bool disabled = FRecords.at(row).disable;
    for (QAction *action : DisablePopupMenu->actions()) {
        if (action->objectName() == QLatin1String("DisableMenu"))
            action->setVisible(!disabled);
        else if (action->objectName() == QLatin1String("EnableMenu"))
            action->setVisible(disabled);
    }
    // The request position is in viewport coordinates, hence the mapping to global.
    DisablePopupMenu->popup(FListView->viewport()->mapToGlobal(APos));
}

QString SignInNotStartedText(const QString &AUser)
{
    // %1 receives the shard/user text of the result.
    return LoadLangString(QStringLiteral("Dialog"), QStringLiteral("OAuthNotStarted"),
                          QStringLiteral("A sign-in result for %1 arrived, but no sign-in was started here with "
                                         "\"Add\" or \"Copy OAuth URL\"; nothing was stored."))
        .arg(AUser);
}

QString FirstStartSignInText()
{
    return LoadLangString(QStringLiteral("Dialog"), QStringLiteral("OAuthFirstStart"),
                          QStringLiteral("A sign-in result arrived while Sorvanel was not running; nothing was "
                                         "stored. Start Sorvanel first, then sign in with \"Add\" in "
                                         "\"Accounts...\" on the \"Tools\" menu."));
}

bool ShowAccountSetup(const TAccountSetupHost &AHost, QWidget *AParent, const QStringList &APending)
{
    // On the heap: a parent that goes while the dialog runs takes the dialog with it.
    QPointer<TAccountSetupForm> form(new TAccountSetupForm(AHost, AParent));
    // Taken from the event loop, that is once the dialog runs.
    form->SorvanelAccountExecuteMacro(APending);
    form->exec();
    // A dialog deleted with its parent during exec reports no update.
    if (!form)
        return false;
    // True when any save was attempted during the dialog, even one that failed.
    const bool updated = form->Updated();
    delete form.data();
    return updated;
}
