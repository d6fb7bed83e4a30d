// The memory the desktop program holds with the inspector's terminal tab open, against a bare web view
// showing one static page. Both run side by side in the same run, each a fresh process with its own HOME
// and XDG folders: the program with an empty conversation, one project and its terminal tab shown, the
// bare program with one QWebEngineView. 30 s after each start, the proportional set size
// (/proc/<pid>/smaps_rollup) of the process and of every process below it (the web engine's) is read and
// printed per process, with the totals and their ratio.
//
// Usage: InspectorMemoryBenchmark [SECONDS]   (default 30; needs a display, e.g. under xvfb-run; as
// root the web engine also needs QTWEBENGINE_DISABLE_SANDBOX=1)

#include "Inspector/InspectorSettings.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Process/ProcessTable.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Shell/ShellSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

namespace {

// The program as a user runs it: the inspector shown on its terminal tab for one project.
int runProgram(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Corvane/settings.json");
    corvane::JsonFileSettingsStore settings(config);
    (void)corvane::ShellSettings::inspectorVisible.write(settings, true);
    (void)corvane::InspectorSettings::selectedTab.write(settings, QStringLiteral("terminal"));
    corvane::CorvaneApplication corvane(settings, {.underTestRunner = true});
    corvane::MainWindow* window = corvane.openMainWindow();
    auto& projects = window->content().runtime().projectStore();
    const QString folder = qEnvironmentVariable("HOME") + QStringLiteral("/project");
    QDir().mkpath(folder);
    if (const auto added = projects.addProject(folder, QStringLiteral("project")))
        projects.selectProject(added->id, QStringLiteral("benchmark"));
    window->resize(1280, 800);
    window->show();
    return app.exec();
}

int runBarePage(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setHtml(QStringLiteral("<!doctype html><html><body><p>A static page.</p></body></html>"));
    view.resize(1280, 800);
    view.show();
    return app.exec();
}

long pssKilobytes(qint64 pid) {
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLong();
    return -1;
}

QString commandName(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> parts = file.readAll().split('\0');
    QString name = QFileInfo(QString::fromLocal8Bit(parts.value(0))).fileName();
    for (const QByteArray& part : parts)
        if (part.startsWith("--type="))
            name += QLatin1Char(' ') + QString::fromLatin1(part);
    return name;
}

// `root` and every process below it.
QList<qint64> processTree(qint64 root) {
    QMultiHash<qint64, qint64> children;
    for (const corvane::ProcessStatus& process : corvane::processTable())
        children.insert(process.parent, process.pid);
    QList<qint64> tree{root};
    for (qsizetype index = 0; index < tree.size(); ++index)
        tree.append(children.values(tree[index]));
    return tree;
}

long report(const char* title, qint64 root) {
    std::printf("%s\n", title);
    long total = 0;
    for (const qint64 pid : processTree(root)) {
        const long pss = pssKilobytes(pid);
        if (pss < 0)
            continue;
        total += pss;
        std::printf("  %7lld  %8.1f MB  %s\n", pid, pss / 1024.0, qPrintable(commandName(pid)));
    }
    std::printf("  total      %8.1f MB\n", total / 1024.0);
    return total;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--program")
        return runProgram(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--bare")
        return runBarePage(argc, argv);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 30;
    QTemporaryDir programHome;
    QTemporaryDir bareHome;
    auto start = [](QProcess& process, const QString& home, const QString& mode) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        // A login zsh in a fresh HOME would otherwise ask its first-run questions.
        QFile rc(home + QStringLiteral("/.zshrc"));
        if (rc.open(QIODevice::WriteOnly))
            rc.write("PROMPT='zsh> '\n");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {mode});
    };
    QProcess program;
    QProcess bare;
    start(program, programHome.path(), QStringLiteral("--program"));
    start(bare, bareHome.path(), QStringLiteral("--bare"));
    if (!program.waitForStarted() || !bare.waitForStarted()) {
        std::fprintf(stderr, "a program did not start\n");
        return 1;
    }
    QThread::sleep(seconds);
    std::printf("proportional set size %d s after start\n", seconds);
    const long programTotal = report("Corvane with the terminal tab open:", program.processId());
    const long bareTotal = report("bare QWebEngineView with one static page:", bare.processId());
    if (bareTotal > 0)
        std::printf("ratio %.2f (goal: at most 1.30)\n", double(programTotal) / double(bareTotal));
    for (QProcess* process : {&program, &bare}) {
        process->terminate();
        if (!process->waitForFinished(10'000))
            process->kill();
        process->waitForFinished(5'000);
    }
    return 0;
}
