#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gmock/gmock.h>

namespace {

// The program keeps its caches, its log and the drafts of new notes outside the
// configuration folder, so a test that only moves XDG_CONFIG_HOME would still write them
// into the user's home. Every test gets cache, state and data folders of its own instead;
// they stay until the process ends, since the browser keeps its profile open for the
// whole process.
class TOwnCacheAndStateFolders : public ::testing::EmptyTestEventListener {
public:
    explicit TOwnCacheAndStateFolders(QString ARoot) : FRoot(std::move(ARoot)) {}
    void OnTestStart(const ::testing::TestInfo &) override
    {
        const QString folder = QDir(FRoot).filePath(QString::number(++FCount));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(folder + QStringLiteral("/cache")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder + QStringLiteral("/state")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder + QStringLiteral("/data")));
    }

private:
    QString FRoot;
    int FCount = 0;
};

} // namespace

// Every test executable gets a QApplication, so widget and event-loop tests can run;
// without a display the offscreen platform stands in.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const QTemporaryDir folders;
    if (!folders.isValid())
        return 1;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleMock(&argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(new TOwnCacheAndStateFolders(folders.path()));
        result = RUN_ALL_TESTS();
    }
    return result;
}
