// How long the shown window stalls: the tag colour dialog over 10,000 tags, the tree
// build of 2,000 notebooks and 10,000 tags, the Markdown preview of 1 MB, the timestamp
// dialog's rows of a 100 KB recognition text and long texts handed over to, set into,
// pasted into or typed in the new-note editor, each beside a floor that does the bare
// part of the same work (the editor's floor is the same text in short lines). Run under
// a display (xvfb-run) or offscreen.
//
// A stall is the longest time the main thread did not come back to its event loop,
// seen by a 1 ms timer; benchmarks that report it say so in their name ("Stall") and
// report it as their time. The others time main-thread work that runs in one piece.
#include "app/GuiMainForm.h"
#include "app/NotebookTree.h"
#include "app/notes/NoteEditForm.h"
#include "app/notes/NoteEditLines.h"
#include "app/notes/NoteEditMarkdownPreviewForm.h"
#include "app/notes/SetTimeCandidates.h"
#include "app/notes/TagColorForm.h"
#include "evernote/Evernote.h"
#include "evernote/JsonFile.h"
#include "evernote/JsonRecords.h"
#include "foundation/CommonLib.h"

#include <FakeEvernote.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int kTags = 10000;
constexpr int kNotebooks = 2000;

std::string Token(const std::string &AShard, int32_t AUserId)
{
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 365LL * 24 * 3600 * 1000;
    return "S=" + AShard + ":U=" + QString::number(AUserId, 16).toStdString() + ":E=" +
           QString::number(later, 16).toStdString() + ":C=3e8:P=1cd:A=sorvanel-bench:V=2:H=0123456789abcdef";
}

// Runs the event loop until ADone, at most ATimeout; false on time-out.
bool ProcessUntil(const std::function<bool()> &ADone, std::chrono::milliseconds ATimeout = 120s)
{
    QElapsedTimer timer;
    timer.start();
    while (!ADone()) {
        if (timer.elapsed() > ATimeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The longest gap between two ticks of a 1 ms timer on the main thread, less the tick:
// the longest time the window could not answer. Nested event loops tick too.
class TStallProbe {
public:
    TStallProbe()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        FLongest = 0;
        FClock.start();
        FLast = FClock.nsecsElapsed();
        FTimer.start();
    }
    // Seconds.
    double Stop()
    {
        Tick();
        FTimer.stop();
        return std::max<qint64>(0, FLongest - 1000000) / 1e9;
    }

private:
    void Tick()
    {
        const qint64 now = FClock.nsecsElapsed();
        FLongest = std::max(FLongest, now - FLast);
        FLast = now;
    }
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
};

// An account on the fake service with kTags tags (one in ten under a parent) and
// ANotebooks notebooks in 20 stacks, signed in with its lists fetched.
struct TBigAccount {
    TFakeEvernote Fake;
    QTemporaryDir Dir;
    std::shared_ptr<TTavroEvernote> Account;

    explicit TBigAccount(int ANotebooks)
    {
        const int32_t user = Fake.AddUser("alice", "s1");
        const std::string token = Token("s1", user);
        Fake.AddToken(user, token);
        for (int i = 0; i < ANotebooks; ++i)
            Fake.AddNotebook(user, "notebook " + std::to_string(i), i % 2 ? "stack " + std::to_string(i % 20) : "");
        std::string parent;
        for (int i = 0; i < kTags; ++i) {
            const std::string guid = Fake.AddTag(user, "tag " + std::to_string(i), i % 10 == 9 ? parent : "");
            if (i % 10 == 0)
                parent = guid;
        }
        if (!Fake.Start())
            return;
        Account = std::make_shared<TTavroEvernote>(QString::fromStdString(token),
                                                   QString::fromStdString(Fake.NoteStoreUrl("s1")), Dir.path());
        if (!Account->Authentication(false) || Account->TagList().size() != size_t(kTags)) {
            Account.reset();
            return;
        }
        Account->NotebookList();
        Account->LinkedNotebookList();
    }
};

// ---- tag colour dialog ----------------------------------------------------------

// Making the dialog over 10,000 tag names, filling it and showing it painted.
void TagColorDialogOpen(benchmark::State &AState)
{
    TBigAccount big(0);
    if (!big.Account) {
        AState.SkipWithError("fake account not ready");
        return;
    }
    const std::vector<std::shared_ptr<TTavroEvernote>> accounts{big.Account};
    TTagColorList colours;
    colours.tagcolors.append(TTagColor{QStringLiteral("tag 7"), 0x0000FF});
    for (auto _ : AState) {
        TTagColorForm form;
        form.LoadTagColors(accounts, colours);
        form.show();
        QCoreApplication::processEvents();
        const auto *list = form.findChild<QListWidget *>(QStringLiteral("TagListBox"));
        if (!list) {
            AState.SkipWithError("the dialog has no tag list");
            return;
        }
        benchmark::DoNotOptimize(list->viewport()->grab().cacheKey());
        if (list->count() != kTags) {
            AState.SkipWithError("the dialog lists the wrong names");
            return;
        }
    }
    AState.counters["names"] = kTags;
}
BENCHMARK(TagColorDialogOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Floor: a bare dialog of the same size with a list of the same names, shown painted.
void TagColorDialogOpenFloor(benchmark::State &AState)
{
    QStringList names;
    for (int i = 0; i < kTags; ++i)
        names << QStringLiteral("tag %1").arg(i);
    for (auto _ : AState) {
        QDialog dialog;
        dialog.setFixedSize(309, 274);
        auto *list = new QListWidget(&dialog);
        list->setGeometry(8, 29, 289, 203);
        list->setUniformItemSizes(true);
        list->addItems(names);
        dialog.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(list->viewport()->grab().cacheKey());
    }
}
BENCHMARK(TagColorDialogOpenFloor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// ---- tree build -----------------------------------------------------------------

// The longest main-thread stall of a whole tree build (pauses shortened to 2 ms, so
// only the build's own steps remain between the ticks).
void NotebookTreeBuildStall(benchmark::State &AState)
{
    TBigAccount big(kNotebooks);
    if (!big.Account) {
        AState.SkipWithError("fake account not ready");
        return;
    }
    TWorkerGroup workers;
    TNotebookTreeView tree;
    tree.SetBuildPause(2ms);
    TNotebookTreeHost host;
    host.Accounts = [&big] { return std::vector<std::shared_ptr<TTavroEvernote>>{big.Account}; };
    host.StatusInfo = [](const QString &, int, int) {};
    host.PreferenceDirectory = [&big] { return big.Dir.path(); };
    host.ShowCount = [] { return false; };
    host.TagColor = [](const QString &AName) -> std::optional<QColor> {
        if (AName == QLatin1String("tag 7"))
            return QColor(Qt::red);
        return std::nullopt;
    };
    host.CloseAllFrame = [] {};
    host.StartWorker = [&workers](TWorkerGroup::TWork AWork) { return workers.Start(std::move(AWork)); };
    tree.SetHost(host);
    tree.resize(300, 600);
    tree.show();
    TStallProbe probe;
    for (auto _ : AState) {
        probe.Start();
        if (!tree.CreateRootNode() || !ProcessUntil([&tree] { return !tree.IsBuilding(); })) {
            AState.SkipWithError("the build did not end");
            break;
        }
        QCoreApplication::processEvents();
        AState.SetIterationTime(probe.Stop());
    }
    int nodes = 0;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        ++nodes;
    AState.counters["nodes"] = nodes;
    workers.StopAndJoin(20s);
}
BENCHMARK(NotebookTreeBuildStall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Floor: the same number of plain items made off the tree and inserted at once.
void NotebookTreeBuildStallFloor(benchmark::State &AState)
{
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.resize(300, 600);
    tree.show();
    TStallProbe probe;
    for (auto _ : AState) {
        tree.clear();
        probe.Start();
        QTimer::singleShot(0, &tree, [&tree] {
            auto *account = new QTreeWidgetItem(QStringList{QStringLiteral("alice")});
            auto *notebooks = new QTreeWidgetItem(account, QStringList{QStringLiteral("Notebooks")});
            for (int i = 0; i < kNotebooks; ++i)
                new QTreeWidgetItem(notebooks, QStringList{QStringLiteral("notebook %1").arg(i)});
            auto *tags = new QTreeWidgetItem(account, QStringList{QStringLiteral("Tags")});
            for (int i = 0; i < kTags; ++i)
                new QTreeWidgetItem(tags, QStringList{QStringLiteral("tag %1").arg(i)});
            tree.addTopLevelItem(account);
            account->setExpanded(true);
        });
        ProcessUntil([&tree] { return tree.topLevelItemCount() > 0; });
        QCoreApplication::processEvents();
        AState.SetIterationTime(probe.Stop());
    }
}
BENCHMARK(NotebookTreeBuildStallFloor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// ---- Markdown preview -----------------------------------------------------------

// The main window on the fake service with one signed-in account and the note page
// template in its data folder.
struct TEditorWindow {
    TFakeEvernote Fake;
    QTemporaryDir Dir;
    std::unique_ptr<TGuiMainForm> Form;
    int32_t User = 0;

    TEditorWindow()
    {
        qputenv("XDG_CONFIG_HOME", (Dir.path() + "/config").toUtf8());
        qputenv("XDG_CACHE_HOME", (Dir.path() + "/cache").toUtf8());
        qputenv("XDG_DATA_HOME", (Dir.path() + "/data").toUtf8());
        qputenv("XDG_STATE_HOME", (Dir.path() + "/state").toUtf8());
        const QString pref = Dir.path() + "/config/Dralmoxen/Sorvanel";
        QDir().mkpath(pref);
        User = Fake.AddUser("alice", "s1");
        const std::string token = Token("s1", User);
        Fake.AddToken(User, token);
        Fake.AddNotebook(User, "Inbox");
        if (!Fake.Start())
            return;
        TEvernoteAccountList list;
        TEvernoteAccount entry;
        entry.token = QString::fromStdString(token);
        entry.shard = "s1";
        entry.storeUrl = QString::fromStdString(Fake.NoteStoreUrl("s1"));
        entry.userid = User;
        entry.expiry = QDateTime::currentDateTime().addDays(1);
        list.accounts.append(entry);
        if (!SaveJsonRecord(pref + "/accounts.json", list, TJsonFileKind::Secret))
            return;
        TMainFormOptions options;
        options.ProgramDir = QCoreApplication::applicationDirPath();
        Form = std::make_unique<TGuiMainForm>(options);
        if (!ProcessUntil([this] { return !Form->NotebookTreeView()->IsBuilding(); })
            || Form->EnabledEvernoteAccountCount() != 1) {
            Form.reset();
            return;
        }
        const QString base = JoinPathParts({Form->DataCacheDirectory(false), "base.html"});
        QFile::remove(base);
        QFile::copy(QCoreApplication::applicationDirPath() + "/base.html", base);
    }
};

// About 1 MB of Markdown: headings, paragraphs with emphasis and links, lists, tables.
QString MarkdownOfOneMegabyte()
{
    QString text;
    for (int i = 0; text.size() < 1000000; ++i)
        text += QStringLiteral("## Section %1\n\nSome *emphasised* and **strong** text with a [link](https://example.com/%1) "
                               "and `code`, & an ampersand < a sign.\n\n- one\n- two\n- three\n\n"
                               "| Day | Place |\n|-----|-------|\n| Mon | Lisbon |\n| Tue | Porto |\n\n")
                    .arg(i);
    return text;
}

// Waits for the preview, closes it and returns the stall up to its showing.
double PreviewStall(TStallProbe &AProbe, const std::function<void()> &AOpen)
{
    double stall = -1;
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        TNoteEditMarkdownPreviewForm *preview = ActiveMarkdownPreview();
        if (preview && preview->isVisible() && stall < 0) {
            stall = AProbe.Stop();
            preview->close();
        }
    });
    closer.start();
    AProbe.Start();
    AOpen();
    ProcessUntil([&] { return stall >= 0 && !ActiveMarkdownPreview(); }, 60s);
    return stall;
}

// The longest stall from "Preview" until the preview of 1 MB of CommonMark shows.
void MarkdownPreviewStall(benchmark::State &AState)
{
    TEditorWindow window;
    if (!window.Form) {
        AState.SkipWithError("main window not ready");
        return;
    }
    TNoteEditForm *editor = ShowNoteEditForm(window.Form->NoteEditHost(), {}, {}, window.User, {}, "Preview",
                                             MarkdownOfOneMegabyte());
    auto *markdown = editor->findChild<QComboBox *>(QStringLiteral("MarkdownComboBox"));
    auto *content = editor->findChild<QPlainTextEdit *>(QStringLiteral("ContentMemo"));
    if (!markdown || !content) {
        AState.SkipWithError("the editor lacks its controls");
        return;
    }
    markdown->setCurrentIndex(2);
    TStallProbe probe;
    for (auto _ : AState) {
        const double stall = PreviewStall(probe, [editor] { editor->MarkdownPreview(); });
        if (stall < 0) {
            AState.SkipWithError("no preview showed");
            break;
        }
        AState.SetIterationTime(stall);
    }
    AState.counters["chars"] = double(content->toPlainText().size());
    editor->ResetModified();
    editor->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(MarkdownPreviewStall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Floor: the longest stall of showing the preview of a tiny page.
void MarkdownPreviewStallFloor(benchmark::State &AState)
{
    TEditorWindow window;
    if (!window.Form) {
        AState.SkipWithError("main window not ready");
        return;
    }
    const QString page = window.Dir.path() + "/tiny.html";
    SaveTextToFile(page, QStringLiteral("<html><body><p>tiny</p></body></html>"));
    QWidget editor;
    editor.resize(800, 600);
    TStallProbe probe;
    for (auto _ : AState) {
        const double stall = PreviewStall(probe, [&] { ShowMarkdownPreview(page, window.Dir.path(), &editor); });
        if (stall < 0) {
            AState.SkipWithError("no preview showed");
            break;
        }
        AState.SetIterationTime(stall);
    }
}
BENCHMARK(MarkdownPreviewStallFloor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// ---- timestamp dialog rows ------------------------------------------------------

// The candidates of one resource whose recognition text is about 100 KB of words with
// dates and times, as the service's recognition document repeats them.
std::vector<TDateTimeRecData> CandidatesOfRecognition()
{
    QString recognition = QStringLiteral("<recoIndex>");
    for (int i = 0; recognition.size() < 100000; ++i)
        recognition += QStringLiteral("<item><t w=\"80\">2023-0%1-1%2</t><t w=\"40\">1%3:%4%5</t></item>")
                           .arg(1 + i % 9)
                           .arg(i % 10)
                           .arg(i % 10)
                           .arg(i % 6)
                           .arg(i % 3);
    recognition += QStringLiteral("</recoIndex>");
    TResourceTimeSource source;
    source.FileName = QStringLiteral("IMG_20230405_101112.jpg");
    source.Timestamp = QDateTime(QDate(2023, 4, 5), QTime(10, 11, 12), Qt::UTC).toMSecsSinceEpoch();
    source.Recognition = recognition;
    const QString dir = QCoreApplication::applicationDirPath();
    return CollectDateTimeCandidates({source}, LoadPatternFile(dir + "/date.reg.txt", dir + "/date.reg.txt"),
                                     LoadPatternFile(dir + "/time.reg.txt", dir + "/time.reg.txt"), 9h);
}

// The rows of both lists from the candidates (what the dialog does on the main thread
// when it opens and on every "Past date only" click).
void TimestampCandidateRows(benchmark::State &AState)
{
    const std::vector<TDateTimeRecData> candidates = CandidatesOfRecognition();
    const QDate today(2023, 6, 1);
    size_t rows = 0;
    for (auto _ : AState) {
        const TCandidateRows built = BuildCandidateRows(candidates, true, today);
        rows = built.Dates.size() + built.Times.size();
        benchmark::DoNotOptimize(rows);
    }
    AState.counters["candidates"] = double(candidates.size());
    AState.counters["rows"] = double(rows);
}
BENCHMARK(TimestampCandidateRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: putting the same candidates in order, nothing formatted.
void TimestampCandidateRowsFloor(benchmark::State &AState)
{
    const std::vector<TDateTimeRecData> candidates = CandidatesOfRecognition();
    for (auto _ : AState) {
        std::vector<int> order(candidates.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](int A, int B) { return candidates[A].Compare(candidates[B]) > 0; });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(TimestampCandidateRowsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- long lines in the new-note editor ------------------------------------------

// The largest text a hand-over takes: 5 MB.
constexpr int kHandOverChars = 5 * 1024 * 1024;

// AChars characters of words and blanks in lines of at most ALine characters (the line
// break included); 0 makes one line.
QString WordsText(qsizetype AChars, qsizetype ALine)
{
    static const QString words[] = {"lorem ", "ipsum ",       "dolor ",      "sit ",
                                    "amet, ", "consectetur ", "adipiscing ", "elit. "};
    QString text;
    text.reserve(AChars + 16);
    qsizetype column = 0;
    for (int i = 0; text.size() < AChars; ++i) {
        const QString &word = words[i % 8];
        if (ALine > 0 && column + word.size() >= ALine) {
            text += u'\n';
            column = 0;
        }
        text += word;
        column += word.size();
    }
    text.truncate(AChars);
    return text;
}

// Benchmark arguments: characters of the text, longest line (0: one line).
void LongLineArgs(benchmark::internal::Benchmark *ABench)
{
    ABench->ArgNames({"chars", "line"});
    ABench->Args({kHandOverChars, 80});
    ABench->Args({kHandOverChars, 0});
    // The longest lines the editor takes.
    ABench->Args({kHandOverChars, NoteEditLineMaxChars()});
    ABench->Args({256 * 1024, 0});
    ABench->Args({1024 * 1024, 0});
}

QPlainTextEdit *ContentOf(TNoteEditForm *AEditor)
{
    return AEditor ? AEditor->findChild<QPlainTextEdit *>(QStringLiteral("ContentMemo")) : nullptr;
}

// Lets the editor lay out and paint what it shows.
void Settle(QPlainTextEdit *AContent)
{
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    benchmark::DoNotOptimize(AContent->viewport()->grab().cacheKey());
    QCoreApplication::processEvents();
}

double SettleAndStop(TStallProbe &AProbe, QPlainTextEdit *AContent)
{
    Settle(AContent);
    return AProbe.Stop();
}

void CloseEditor(TNoteEditForm *AEditor)
{
    AEditor->ResetModified();
    AEditor->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The longest stall from a later start's "/n /i ... /s file" until the editor shows,
// with the text or with the reason it was not taken.
void EditorHandOverStall(benchmark::State &AState)
{
    TEditorWindow window;
    if (!window.Form) {
        AState.SkipWithError("main window not ready");
        return;
    }
    const QString file = window.Dir.path() + "/handed.txt";
    if (!SaveTextToFile(file, WordsText(AState.range(0), AState.range(1)), false, TTextEncoding::Utf8)) {
        AState.SkipWithError("the text file was not written");
        return;
    }
    TStallProbe probe;
    qsizetype shown = 0;
    for (auto _ : AState) {
        TNoteEditForm *editor = nullptr;
        probe.Start();
        window.Form->SorvanelExecuteMacro({"/n", "/i", "Handed over", "/s", file});
        ProcessUntil(
            [&editor] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *e = qobject_cast<TNoteEditForm *>(w); e && e->isVisible())
                        editor = e;
                return editor != nullptr;
            },
            900s);
        if (!ContentOf(editor)) {
            AState.SkipWithError("no editor opened");
            break;
        }
        AState.SetIterationTime(SettleAndStop(probe, ContentOf(editor)));
        shown = ContentOf(editor)->document()->characterCount() - 1;
        CloseEditor(editor);
    }
    AState.counters["shown"] = double(shown);
}
BENCHMARK(EditorHandOverStall)->Apply(LongLineArgs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// An editor opened over the window with its content box, or none after telling the
// benchmark why.
QPlainTextEdit *OpenEditor(benchmark::State &AState, TEditorWindow &AWindow, const QString &ATitle,
                           TNoteEditForm *&AEditor)
{
    if (!AWindow.Form) {
        AState.SkipWithError("main window not ready");
        return nullptr;
    }
    AEditor = ShowNoteEditForm(AWindow.Form->NoteEditHost(), {}, {}, AWindow.User, {}, ATitle, {});
    QPlainTextEdit *content = ContentOf(AEditor);
    if (!content)
        AState.SkipWithError("the editor lacks its content box");
    return content;
}

// The longest stall of putting the text into an open editor: set as a whole, as a
// hand-over or a draft sets it, or pasted.
void EditorInsertStall(benchmark::State &AState, bool APaste)
{
    TEditorWindow window;
    const QString text = WordsText(AState.range(0), AState.range(1));
    TNoteEditForm *editor = nullptr;
    QPlainTextEdit *content = OpenEditor(AState, window, APaste ? "Paste" : "Set", editor);
    if (!content)
        return;
    if (APaste) {
        QGuiApplication::clipboard()->setText(text);
        content->setFocus();
    }
    TStallProbe probe;
    qsizetype shown = 0;
    for (auto _ : AState) {
        content->clear();
        QCoreApplication::processEvents();
        probe.Start();
        if (APaste)
            content->paste();
        else
            editor->SetContent(text);
        AState.SetIterationTime(SettleAndStop(probe, content));
        shown = content->document()->characterCount() - 1;
    }
    AState.counters["shown"] = double(shown);
    CloseEditor(editor);
}

void EditorSetContentStall(benchmark::State &AState)
{
    EditorInsertStall(AState, false);
}
BENCHMARK(EditorSetContentStall)->Apply(LongLineArgs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void EditorPasteStall(benchmark::State &AState)
{
    EditorInsertStall(AState, true);
}
BENCHMARK(EditorPasteStall)->Apply(LongLineArgs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The longest stall of one key typed at the end of a text of one line of the given
// length: each key lays the whole line out again.
void EditorTypeStall(benchmark::State &AState)
{
    TEditorWindow window;
    TNoteEditForm *editor = nullptr;
    QPlainTextEdit *content = OpenEditor(AState, window, "Type", editor);
    if (!content)
        return;
    // Put in past the editor's own check, so that longer lines than it takes are measured too.
    content->setPlainText(WordsText(AState.range(0), 0));
    content->setFocus();
    content->moveCursor(QTextCursor::End);
    Settle(content);
    TStallProbe probe;
    for (auto _ : AState) {
        probe.Start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(content, &press);
        QCoreApplication::sendEvent(content, &release);
        AState.SetIterationTime(SettleAndStop(probe, content));
    }
    AState.counters["chars"] = double(content->document()->characterCount() - 1);
    CloseEditor(editor);
}
BENCHMARK(EditorTypeStall)
    ->ArgName("line")
    ->Arg(80)
    ->Arg(16 * 1024)
    ->Arg(64 * 1024)
    ->Arg(256 * 1024)
    ->Arg(1024 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// The longest stall of posting the note: from Post until the service's answer has been
// handled, with the text in lines of 80 characters, plain text (no conversion to wait for).
void EditorPostStall(benchmark::State &AState)
{
    TEditorWindow window;
    TNoteEditForm *editor = nullptr;
    QPlainTextEdit *content = OpenEditor(AState, window, "Post", editor);
    if (!content)
        return;
    editor->findChild<QComboBox *>(QStringLiteral("MarkdownComboBox"))->setCurrentIndex(0);
    editor->SetContent(WordsText(AState.range(0), 80));
    Settle(content);
    TStallProbe probe;
    for (auto _ : AState) {
        std::optional<QString> result;
        QObject receiver;
        QObject::connect(editor, &TNoteEditForm::PostFinished, &receiver,
                         [&result](const QString &AMessage) { result = AMessage; });
        probe.Start();
        if (!editor->PostNote(false)) {
            AState.SkipWithError("the post did not start");
            break;
        }
        if (!ProcessUntil([&result] { return result.has_value(); }, 300s) || !result->isEmpty()) {
            AState.SkipWithError("the post failed");
            break;
        }
        AState.SetIterationTime(SettleAndStop(probe, content));
    }
    AState.counters["chars"] = double(content->document()->characterCount() - 1);
    CloseEditor(editor);
}
BENCHMARK(EditorPostStall)
    ->ArgName("chars")
    ->Arg(1000)
    ->Arg(kHandOverChars)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
