// A mixed day in one open window: whether what the program and the web engine keep stays the same however
// many times the user has gone round the same things. The window is the real one over the real runtime,
// with two projects that are git repositories; each cycle goes through the chosen actions as a user does:
//   prompt    a prompt through the composer, answered by a loopback OpenAI-compatible stand-in
//   tabs      a click on each of the inspector's tabs
//   diff      a change to a file, its diff opened from the git tab, Stage Hunk, then Revert Hunk confirmed
//   files     a file opened from the files tab and closed
//   terminal  a command typed into the terminal and its output waited for
//   theme     the dark palette and back to the light one
//   project   a click on the other project's card in the sidebar, then on the first one's
//   inspector the inspector hidden and shown again (the pane is made anew)
//   banner    a git command's success banner shown and dismissed
//   idle      (not among the default ones) five seconds on the git tab with nothing done
// Every `--every` cycles it samples the program (resident memory, descriptors, threads, live objects and
// top-level widgets) and the web engine's processes (the sum of their resident and proportional set
// sizes), what the allocator holds, and what the conversation page holds (its elements and script heap; the
// heap after a collection when the engine runs with --js-flags=--expose-gc --enable-precise-memory-info).
// At the end it prints the slope of each per hundred cycles and per minute, after the first sample and
// over the second half.
//
// Usage: WindowMixedDayBenchmark [CYCLES] [--actions a,b,...] [--every N] [--csv FILE] [--leave]
//        (default 300 cycles of every action, a sample every 25; needs a display: xvfb-run -a, and as root
//        QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu)

#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebView.h"
#include "Diff/DiffPane.h"
#include "Diff/FileEditorPopover.h"
#include "Diff/GitDiffPreviewPopover.h"
#include "Diff/NativeDiffView.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Inspector/BridgeInspectorModel.h"
#include "Inspector/BridgeInspectorView.h"
#include "Inspector/InspectorSegmentedPicker.h"
#include "Platform/InMemorySettingsStore.h"
#include "Process/BridgeTerminalSession.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Support/LoopbackHTTPServer.h"
#include "Support/OnScreenLook.h"
#include "Support/TestEnvironment.h"
#include "Terminal/BridgeTerminalView.h"

#include "AnsweringEndpoint.h"
#include "WindowBenchmarkWaits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <map>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace corvane;
using benchmark::AnsweringEndpoint;
using benchmark::spinUntil;

namespace {

// A field of /proc/PID/status or smaps_rollup in its own unit (kB for memory).
long procField(const QString& file, const char* name) {
    QFile status(file);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// The web engine's processes: every descendant of this one whose name says so (the zygotes, renderers
// and the GPU and utility processes), not the shells of the terminal.
struct EngineMemory {
    long processes = 0;
    long residentKB = 0;
    long proportionalKB = 0;
};

EngineMemory engineMemory() {
    std::map<long, long> parentOf;
    std::map<long, QByteArray> nameOf;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const long pid = entry.toLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        nameOf[pid] = text.mid(open + 1, close - open - 1);
        parentOf[pid] = text.mid(close + 2).split(' ').value(1).toLong();
    }
    const long self = long(getpid());
    const auto descends = [&](long pid) {
        for (int depth = 0; depth < 16 && pid > 1; ++depth) {
            pid = parentOf.count(pid) ? parentOf[pid] : 0;
            if (pid == self)
                return true;
        }
        return false;
    };
    EngineMemory memory;
    for (const auto& [pid, name] : nameOf) {
        if (!name.startsWith("QtWebEngine") || !descends(pid))
            continue;
        ++memory.processes;
        memory.residentKB += std::max(0L, procField(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS"));
        memory.proportionalKB +=
            std::max(0L, procField(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss"));
    }
    return memory;
}

long openDescriptors() {
    return long(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

long countObjects(const QObject* object) {
    long count = 1;
    for (const QObject* child : object->children())
        count += countObjects(child);
    return count;
}

// Every object reachable from the application and from each top-level widget.
long liveObjects() {
    long count = countObjects(qApp);
    for (const QWidget* top : QApplication::topLevelWidgets())
        if (!top->parent())
            count += countObjects(top);
    return count;
}

struct Sample {
    int cycle = 0;
    double minutes = 0;
    long residentKB = 0;
    long heapKB = 0; // what the allocator has handed out and not had back, every arena
    EngineMemory engine;
    long descriptors = 0;
    long threads = 0;
    long objects = 0;
    long widgets = 0;
    long topLevels = 0;
    long pageNodes = 0;  // the conversation page's elements
    long pageHeapKB = 0; // and its script heap in use, as the engine tells it
};

// What the conversation page holds: its elements and its script heap, after a collection where the engine
// offers one.
std::pair<long, long> pageHolds(BridgeWebView* view) {
    const auto found = benchmark::pageObject(
        view->page(), QStringLiteral("(() => { if (window.gc) window.gc(); return {nodes: "
                                     "document.getElementsByTagName('*').length, heap: performance.memory ? "
                                     "performance.memory.usedJSHeapSize : -1024}; })()"));
    if (!found)
        return {-1, -1};
    return {found->value("nodes").toInteger(), found->value("heap").toInteger() / 1024};
}

// Least squares over the samples from `from` on: change per hundred cycles, or per minute.
double slope(const std::vector<Sample>& samples, size_t from, const std::function<double(const Sample&)>& x,
             const std::function<double(const Sample&)>& of) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = from; i < samples.size(); ++i) {
        const double xi = x(samples[i]), y = of(samples[i]);
        n += 1;
        sx += xi;
        sy += y;
        sxx += xi * xi;
        sxy += xi * y;
    }
    const double denominator = n * sxx - sx * sx;
    return n < 2 || denominator == 0 ? 0 : (n * sxy - sx * sy) / denominator;
}

bool git(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray notes(int changedLine) {
    QByteArray text;
    for (int line = 0; line < 40; ++line)
        text +=
            line == changedLine ? QByteArray("changed line\n") : "line " + QByteArray::number(line) + "\n";
    return text;
}

std::optional<QString> makeRepository(const QString& folder) {
    QDir().mkpath(folder);
    if (!git(folder, {"init", "-q", "-b", "main"}) ||
        !git(folder, {"config", "user.email", "b@example.com"}) ||
        !git(folder, {"config", "user.name", "Benchmark"}) || !writeFile(folder + "/notes.txt", notes(-1)) ||
        !git(folder, {"add", "."}) || !git(folder, {"commit", "-q", "-m", "first"}))
        return std::nullopt;
    return folder;
}

class Day {
public:
    // Clicks on a card that changed nothing, clicked again: a click that lands on a card the sidebar is
    // about to lay out anew (after a theme change, or a preview window's close) is lost.
    int lostPicks = 0;

    Day(ContentView& content, const QString& first, const QString& second, AnsweringEndpoint& endpoint)
        : m_content(content), m_first(first), m_second(second), m_endpoint(endpoint) {}

    bool run(const QString& action, int cycle) {
        if (action == "prompt")
            return prompt(cycle);
        if (action == "tabs")
            return tabs();
        if (action == "diff")
            return diff(cycle);
        if (action == "files")
            return files();
        if (action == "terminal")
            return terminal(cycle);
        if (action == "theme")
            return theme();
        if (action == "project")
            return project();
        if (action == "inspector")
            return inspector();
        if (action == "banner")
            return banner();
        if (action == "idle")
            return idle();
        std::fprintf(stderr, "no action %s\n", qPrintable(action));
        return false;
    }

private:
    static bool failed(const char* what) {
        std::fprintf(stderr, "%s\n", what);
        return false;
    }

    BridgeInspectorView* pane() {
        if (!m_content.inspectorVisible())
            m_content.setInspectorVisible(true);
        spinUntil([&] { return m_content.inspector() && m_content.inspector()->isVisible(); }, 10000);
        return m_content.inspector();
    }

    bool selectTab(BridgeInspectorTab tab) {
        BridgeInspectorView* view = pane();
        if (!view)
            return failed("the inspector did not show");
        const int index = int(allInspectorTabs().indexOf(tab));
        QTest::mouseClick(view->tabPicker().segment(index), Qt::LeftButton);
        return spinUntil([&] { return view->model().selectedTab() == tab; }, 5000);
    }

    bool prompt(int cycle) {
        const QString expected = QStringLiteral("Answer %1 of the local model.").arg(cycle);
        m_endpoint.answer = expected;
        m_content.submitBridgeCommand(QStringLiteral("Say answer %1.").arg(cycle));
        const BridgeConversationController& conversation = m_content.conversation();
        const bool answered = spinUntil(
            [&] {
                const auto& rows = conversation.entries();
                return !rows.isEmpty() && rows.last().text.trimmed() == expected &&
                       conversation.activityState() == BridgeConversationActivityState::idle;
            },
            60000);
        return answered || failed("the prompt's answer did not come");
    }

    bool tabs() {
        for (const BridgeInspectorTab tab : allInspectorTabs())
            if (!selectTab(tab))
                return failed("a tab did not come");
        return true;
    }

    QString currentRoot() {
        const auto selected = m_content.runtime().windowFront().selectedProject();
        return selected ? selected->path : m_first;
    }

    // The working-tree side of notes.txt once the git tab shows it changed, as its row's preview opens it.
    std::optional<BridgeGitScopedChange> changedNotes(BridgeInspectorModel& model) {
        if (!model.gitSnapshot() || model.isGitRefreshing())
            return std::nullopt;
        for (const auto& change : model.gitSnapshot()->scopedChanges())
            if (change.path == QLatin1String("notes.txt") &&
                change.scope == BridgeGitChangeScope::workingTree)
                return change;
        return std::nullopt;
    }

    bool openDiff(BridgeInspectorModel& model) {
        model.refreshGitSnapshot(BridgeInspectorModel::GitRefreshReason::manual);
        if (!spinUntil([&] { return changedNotes(model).has_value(); }, 20000))
            return failed("the git tab did not show the change");
        model.previewGitChanges({*changedNotes(model)}, *model.gitSnapshot());
        return true;
    }

    QPushButton* hunkButton(const char* name) {
        auto* popover = m_content.inspector()->findChild<GitDiffPreviewPopover*>();
        if (!popover || popover->contentView()->pane()->state() != DiffPane::State::diff)
            return nullptr;
        for (QPushButton* button : popover->findChildren<QPushButton*>(QString::fromLatin1(name)))
            if (button->isVisible() && button->isEnabled())
                return button;
        return nullptr;
    }

    bool diff(int cycle) {
        if (!selectTab(BridgeInspectorTab::git))
            return failed("the git tab did not come");
        BridgeInspectorModel& model = m_content.inspector()->model();
        const QString root = currentRoot();
        if (!writeFile(root + "/notes.txt", notes(cycle % 40)) || !openDiff(model))
            return failed("the diff did not open");
        if (!spinUntil([&] { return hunkButton("stageHunkButton"); }, 20000))
            return failed("no Stage Hunk button");
        QTest::mouseClick(hunkButton("stageHunkButton"), Qt::LeftButton);
        if (!spinUntil(
                [&] {
                    return !model.hasGitCommandTask() && !git(root, {"diff", "--cached", "--quiet"});
                },
                20000))
            return failed("the hunk was not staged");
        // Back to the working tree: the staged hunk unstaged, then reverted from the diff.
        if (!git(root, {"reset", "-q"}) || !openDiff(model))
            return failed("the diff did not open again");
        if (!spinUntil([&] { return hunkButton("revertHunkButton"); }, 20000))
            return failed("no Revert Hunk button");
        QTest::mouseClick(hunkButton("revertHunkButton"), Qt::LeftButton);
        QAbstractButton* confirm = nullptr;
        if (!spinUntil(
                [&] {
                    for (QWidget* top : QApplication::topLevelWidgets())
                        if (auto* button =
                                top->findChild<QAbstractButton*>(QStringLiteral("hunkRevertConfirm"));
                            button && button->isVisible())
                            confirm = button;
                    return confirm != nullptr;
                },
                10000))
            return failed("no question before the revert");
        QTest::mouseClick(confirm, Qt::LeftButton);
        if (!spinUntil([&] { return !model.hasGitCommandTask() && git(root, {"diff", "--quiet"}); }, 20000))
            return failed("the hunk was not reverted");
        model.setGitDiffPreview(std::nullopt);
        return spinUntil([&] { return !m_content.inspector()->findChild<GitDiffPreviewPopover*>(); }, 10000);
    }

    bool files() {
        if (!selectTab(BridgeInspectorTab::files))
            return failed("the files tab did not come");
        BridgeInspectorModel& model = m_content.inspector()->model();
        if (!spinUntil([&] { return !model.fileItems().isEmpty(); }, 20000))
            return failed("the files tab listed nothing");
        BridgeInspectorFileNode node = model.fileItems().first();
        for (const BridgeInspectorFileNode& item : model.fileItems())
            if (item.name == QLatin1String("notes.txt"))
                node = item;
        model.setPreviewItem(node);
        if (!spinUntil([&] { return m_content.inspector()->findChild<FileEditorPopover*>(); }, 10000))
            return failed("the file did not open");
        model.setPreviewItem(std::nullopt);
        return spinUntil([&] { return !m_content.inspector()->findChild<FileEditorPopover*>(); }, 10000);
    }

    bool terminal(int cycle) {
        if (!selectTab(BridgeInspectorTab::terminal))
            return failed("the terminal tab did not come");
        BridgeTerminalView* view = nullptr;
        if (!spinUntil(
                [&] {
                    for (auto* each : m_content.inspector()->findChildren<BridgeTerminalView*>())
                        if (each->isVisible() && each->isReady() && each->session()->isRunning())
                            view = each;
                    return view != nullptr;
                },
                30000))
            return failed("no shell was ready");
        QWidget* keys = view->focusProxy() ? view->focusProxy() : view;
        const QString marker = QStringLiteral("done-%1").arg(cycle);
        QTest::keyClicks(keys, QStringLiteral("print -r -- done-$((%1))").arg(cycle));
        QTest::keyClick(keys, Qt::Key_Return);
        return spinUntil([&] { return view->session()->replayBuffer().contains(marker + "\r\n"); }, 20000);
    }

    bool theme() {
        const QPalette light = QApplication::palette();
        QApplication::setPalette(test::darkTestPalette());
        QCoreApplication::processEvents();
        spinUntil([] { return false; }, 50);
        QApplication::setPalette(light);
        spinUntil([] { return false; }, 50);
        return true;
    }

    // A click on the project's card in the sidebar, once the card is drawn (the sidebar lays its cards out
    // anew as the selection changes).
    bool pickProject(const QString& path) {
        QString name;
        for (const RemoteProject& each : m_content.runtime().projectStore().projects())
            if (each.path == path)
                name = QStringLiteral("project:") + each.idString();
        const auto picked = [&] {
            const auto selected = m_content.runtime().windowFront().selectedProject();
            return selected && selected->path == path;
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            QAbstractButton* card = nullptr;
            const bool drawn = spinUntil(
                [&] {
                    for (auto* row :
                         m_content.sidebar().findChildren<QAbstractButton*>(QStringLiteral("projectRow")))
                        if (row->isVisible() && row->parentWidget()->objectName() == name)
                            card = row;
                    return card != nullptr;
                },
                10000);
            if (!drawn)
                return failed("the project's card was not drawn");
            QTest::mouseClick(card, Qt::LeftButton);
            if (spinUntil(picked, 3000))
                return true;
            ++lostPicks;
        }
        return failed("the project did not change");
    }

    bool project() { return pickProject(m_second) && pickProject(m_first); }

    bool inspector() {
        m_content.setInspectorVisible(false);
        if (!spinUntil([&] { return !m_content.inspector() || !m_content.inspector()->isVisible(); }, 10000))
            return failed("the inspector did not go");
        return pane() != nullptr;
    }

    // The window left alone on the git tab for five seconds, its monitors reading the repository.
    bool idle() {
        if (!selectTab(BridgeInspectorTab::git))
            return failed("the git tab did not come");
        spinUntil([] { return false; }, 5000);
        return true;
    }

    bool banner() {
        if (!selectTab(BridgeInspectorTab::git))
            return failed("the git tab did not come");
        BridgeInspectorModel& model = m_content.inspector()->model();
        model.beginGitCommand(QStringLiteral("Fetch"), BridgeGitCommandFeedbackTone::safe);
        model.finishGitCommand(std::nullopt);
        spinUntil([] { return false; }, 30);
        model.dismissGitCommandFeedback();
        return true;
    }

    ContentView& m_content;
    QString m_first;
    QString m_second;
    AnsweringEndpoint& m_endpoint;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    int cycles = 300;
    int every = 25;
    QStringList actions{"prompt", "tabs",    "diff",      "files", "terminal",
                        "theme",  "project", "inspector", "banner"};
    QString csvPath;
    bool leave = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--csv" && i + 1 < argc)
            csvPath = QString::fromLocal8Bit(argv[++i]);
        else if (argument == "--actions" && i + 1 < argc)
            actions = QString::fromLocal8Bit(argv[++i]).split(',', Qt::SkipEmptyParts);
        else if (argument == "--leave")
            leave = true;
        else if (argument == "--every" && i + 1 < argc)
            every = std::max(1, QByteArray(argv[++i]).toInt());
        else
            cycles = std::max(2, argument.toInt());
    }
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));
    // A login zsh in a fresh home would start its first-run dialogue; a start-up file keeps it quiet.
    QDir().mkpath(environment.home());
    writeFile(environment.home() + "/.zshrc", "PROMPT='zsh> '\nunsetopt BEEP\n");

    AnsweringEndpoint endpoint;
    if (!endpoint.listen())
        return 1;
    InMemorySettingsStore settings;
    CorvaneApplication corvane(settings, {.underTestRunner = true});
    MainWindow* window = corvane.openMainWindow();
    ContentView& content = window->content();
    BridgeRuntimeModel& runtime = content.runtime();
    const auto first = makeRepository(environment.root() + "/first");
    const auto second = makeRepository(environment.root() + "/second");
    if (!first || !second) {
        std::fprintf(stderr, "the repositories could not be made\n");
        return 1;
    }
    const auto added = runtime.projectStore().addProject(*first, QStringLiteral("first"));
    if (!added || !runtime.projectStore().addProject(*second, QStringLiteral("second")))
        return 1;
    runtime.projectStore().selectProject(added->id, QStringLiteral("benchmark"));
    LocalLLMModelStore(settings).saveConfiguredModel(
        {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
    runtime.selections().selectProvider(AgentProvider::localLLM, std::nullopt);
    runtime.selections().setConfiguredModel(QStringLiteral("qwen2.5:7b"));
    window->resize(1400, 860);
    window->show();
    auto* view = content.findChild<BridgeWebView*>(QStringLiteral("conversationView"));
    if (!view || !spinUntil([&] { return view->isReady(); }, 30000)) {
        std::fprintf(stderr, "the window or its page did not come up\n");
        return 1;
    }
    spinUntil([] { return false; }, 1500); // the first appearance's own work settles
    content.setInspectorVisible(true);

    Day day(content, *first, *second, endpoint);
    std::vector<Sample> samples;
    std::printf("actions: %s\n", qPrintable(actions.join(',')));
    std::printf("%6s %7s %9s %9s %10s %10s %5s %6s %8s %8s %8s %5s %6s %8s\n", "cycle", "minutes", "RSS MiB",
                "heap MiB", "web RSS", "web PSS", "procs", "fds", "threads", "objects", "widgets", "tops",
                "nodes", "JS KiB");
    QElapsedTimer wall;
    wall.start();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        for (const QString& action : actions) {
            if (!day.run(action, cycle)) {
                std::fprintf(stderr, "cycle %d: %s did not finish\n", cycle, qPrintable(action));
                return 1;
            }
        }
        if (cycle % every != 0 && cycle != 1)
            continue;
        spinUntil([] { return false; }, 200); // what was deleted later goes
        Sample sample{cycle,
                      double(wall.elapsed()) / 60000.0,
                      procField(QStringLiteral("/proc/self/status"), "VmRSS"),
                      long(mallinfo2().uordblks / 1024),
                      engineMemory(),
                      openDescriptors(),
                      procField(QStringLiteral("/proc/self/status"), "Threads"),
                      liveObjects(),
                      long(QApplication::allWidgets().size()),
                      long(QApplication::topLevelWidgets().size())};
        std::tie(sample.pageNodes, sample.pageHeapKB) = pageHolds(view);
        samples.push_back(sample);
        std::printf("%6d %7.1f %9.1f %9.1f %10.1f %10.1f %5ld %6ld %8ld %8ld %8ld %5ld %6ld %8ld\n",
                    sample.cycle, sample.minutes, double(sample.residentKB) / 1024.0,
                    double(sample.heapKB) / 1024.0, double(sample.engine.residentKB) / 1024.0,
                    double(sample.engine.proportionalKB) / 1024.0, sample.engine.processes,
                    sample.descriptors, sample.threads, sample.objects, sample.widgets, sample.topLevels,
                    sample.pageNodes, sample.pageHeapKB);
        std::fflush(stdout);
    }

    const auto perHundred = [](const Sample& s) { return s.cycle / 100.0; };
    const auto perMinute = [](const Sample& s) { return s.minutes; };
    const struct {
        const char* what;
        std::function<double(const Sample&)> of;
        double scale;
    } figures[] = {
        {"program RSS (MB)", [](const Sample& s) { return double(s.residentKB); }, 1.0 / 1000.0},
        {"program heap (MB)", [](const Sample& s) { return double(s.heapKB); }, 1.0 / 1000.0},
        {"web engine RSS (MB)", [](const Sample& s) { return double(s.engine.residentKB); }, 1.0 / 1000.0},
        {"web engine PSS (MB)", [](const Sample& s) { return double(s.engine.proportionalKB); },
         1.0 / 1000.0},
        {"descriptors", [](const Sample& s) { return double(s.descriptors); }, 1.0},
        {"threads", [](const Sample& s) { return double(s.threads); }, 1.0},
        {"live objects", [](const Sample& s) { return double(s.objects); }, 1.0},
        {"widgets", [](const Sample& s) { return double(s.widgets); }, 1.0},
        {"page elements", [](const Sample& s) { return double(s.pageNodes); }, 1.0},
        {"page script heap (MB)", [](const Sample& s) { return double(s.pageHeapKB); }, 1.0 / 1000.0},
    };
    const double minutes = samples.empty() ? 0 : samples.back().minutes;
    // The caches a day fills (the style's pixmaps, the engine's) fill in its first part: the second half
    // tells what every further cycle keeps.
    const size_t half = samples.size() / 2;
    std::printf("\n%d cycles in %.1f minutes (%.2f s a cycle); slopes after the first sample, and over the "
                "second half (from cycle %d):\n",
                cycles, minutes, cycles > 0 ? minutes * 60.0 / cycles : 0.0,
                samples.empty() ? 0 : samples[half].cycle);
    std::printf("  %-22s %14s %12s %14s %12s\n", "", "per 100 cycles", "per minute", "2nd half/100",
                "per minute");
    for (const auto& figure : figures)
        std::printf("  %-22s %+14.2f %+12.3f %+14.2f %+12.3f\n", figure.what,
                    slope(samples, 1, perHundred, figure.of) * figure.scale,
                    slope(samples, 1, perMinute, figure.of) * figure.scale,
                    slope(samples, half, perHundred, figure.of) * figure.scale,
                    slope(samples, half, perMinute, figure.of) * figure.scale);

    if (!csvPath.isEmpty()) {
        QFile csv(csvPath);
        if (csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            csv.write("cycle,minutes,rss_kb,heap_kb,web_rss_kb,web_pss_kb,web_processes,descriptors,threads,"
                      "objects,widgets,"
                      "top_levels,page_nodes,page_heap_kb\n");
            for (const Sample& s : samples)
                csv.write(QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12,%13,%14\n")
                              .arg(s.cycle)
                              .arg(s.minutes, 0, 'f', 2)
                              .arg(s.residentKB)
                              .arg(s.heapKB)
                              .arg(s.engine.residentKB)
                              .arg(s.engine.proportionalKB)
                              .arg(s.engine.processes)
                              .arg(s.descriptors)
                              .arg(s.threads)
                              .arg(s.objects)
                              .arg(s.widgets)
                              .arg(s.topLevels)
                              .arg(s.pageNodes)
                              .arg(s.pageHeapKB)
                              .toUtf8());
        }
    }
    // Under a heap profiler, what is still held at the end is what the day kept: the program leaves without
    // taking anything down, so its report of what was never freed is that (the engine's processes go with
    // it).
    if (leave)
        _exit(0);
    if (day.lostPicks > 0)
        std::printf("project cards clicked again after a click that changed nothing: %d\n", day.lostPicks);
    content.setInspectorVisible(false);
    return 0;
}
