// A day of prompts in one open window: whether the window's work per prompt stays the same however many
// prompts came before. The window is the real one over the real runtime, prompted through its composer;
// the agent is a local model, an OpenAI-compatible stand-in on loopback that answers at once in two
// streamed pieces. Every hundred prompts it samples the program's own process (not the page's renderer):
// CPU per prompt (user and system, all threads), resident memory, open descriptors and threads; at the
// end it prints the slope of each over the run and how CPU per prompt at the end compares with CPU per
// prompt near the start (the hundred after the first, which warms up).
//
// Usage: WindowLongDayBenchmark [PROMPTS] [--csv FILE]   (default 2000; needs a display: xvfb-run -a, and
//        as root QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu)

#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebView.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Support/LoopbackHTTPServer.h"
#include "Support/TestEnvironment.h"

#include "AnsweringEndpoint.h"
#include "WindowBenchmarkWaits.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

using namespace corvane;
using benchmark::AnsweringEndpoint;
using benchmark::spinUntil;

namespace {

double processCPUMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A field of /proc/self/status in its own unit (kB for memory).
long statusField(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}

long openDescriptors() {
    return long(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

struct Sample {
    int prompt = 0;
    double cpuPerPrompt = 0; // ms, over the hundred that ends here
    double wallPerPrompt = 0;
    long residentKB = 0;
    long descriptors = 0;
    long threads = 0;
};

// Least squares over the samples after the first (the warm-up): change per hundred prompts.
double slopePerHundred(const std::vector<Sample>& samples, const std::function<double(const Sample&)>& of) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const double x = samples[i].prompt / 100.0, y = of(samples[i]);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double denominator = n * sxx - sx * sx;
    return n < 2 || denominator == 0 ? 0 : (n * sxy - sx * sy) / denominator;
}

bool setUp(CorvaneApplication& corvane, InMemorySettingsStore& settings, const QString& root,
           const AnsweringEndpoint& endpoint, MainWindow*& window) {
    window = corvane.openMainWindow();
    BridgeRuntimeModel& runtime = window->content().runtime();
    const QString project = root + QStringLiteral("/project");
    QDir().mkpath(project);
    const auto added = runtime.projectStore().addProject(project, QStringLiteral("demo"));
    if (!added)
        return false;
    runtime.projectStore().selectProject(added->id, QStringLiteral("benchmark"));
    LocalLLMModelStore(settings).saveConfiguredModel(
        {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
    runtime.selections().selectProvider(AgentProvider::localLLM, std::nullopt);
    runtime.selections().setConfiguredModel(QStringLiteral("qwen2.5:7b"));
    window->resize(1080, 720);
    window->show();
    auto* view = window->content().findChild<BridgeWebView*>(QStringLiteral("conversationView"));
    if (!view || !spinUntil([&] { return view->isReady(); }, 30000))
        return false;
    spinUntil([] { return false; }, 1500); // the first appearance's own work settles
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    int prompts = 2000;
    QString csvPath;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--csv" && i + 1 < argc)
            csvPath = QString::fromLocal8Bit(argv[++i]);
        else
            prompts = std::max(200, QByteArray(argv[i]).toInt());
    }
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));

    AnsweringEndpoint endpoint;
    if (!endpoint.listen())
        return 1;
    InMemorySettingsStore settings;
    CorvaneApplication corvane(settings, {.underTestRunner = true});
    MainWindow* window = nullptr;
    if (!setUp(corvane, settings, environment.root(), endpoint, window)) {
        std::fprintf(stderr, "the window or its page did not come up\n");
        return 1;
    }
    ContentView& content = window->content();
    const BridgeConversationController& conversation = content.conversation();

    std::vector<Sample> samples;
    std::printf("%7s %14s %15s %12s %12s %8s\n", "prompt", "CPU/prompt ms", "wall/prompt ms", "RSS MiB",
                "descriptors", "threads");
    double cpuAt = processCPUMilliseconds();
    QElapsedTimer wall;
    wall.start();
    qint64 wallAt = 0;
    for (int i = 1; i <= prompts; ++i) {
        const QString expected = QStringLiteral("Answer %1 of the local model.").arg(i);
        endpoint.answer = expected;
        content.submitBridgeCommand(QStringLiteral("Say answer %1.").arg(i));
        const bool answered = spinUntil(
            [&] {
                const auto& rows = conversation.entries();
                return !rows.isEmpty() && rows.last().text.trimmed() == expected &&
                       conversation.activityState() == BridgeConversationActivityState::idle;
            },
            60000);
        if (!answered) {
            std::fprintf(stderr, "prompt %d was not answered\n", i);
            return 1;
        }
        if (i % 100 != 0)
            continue;
        const double cpuNow = processCPUMilliseconds();
        const qint64 wallNow = wall.elapsed();
        Sample sample{i,
                      (cpuNow - cpuAt) / 100.0,
                      double(wallNow - wallAt) / 100.0,
                      statusField("VmRSS"),
                      openDescriptors(),
                      statusField("Threads")};
        cpuAt = cpuNow;
        wallAt = wallNow;
        samples.push_back(sample);
        std::printf("%7d %14.1f %15.1f %12.1f %12ld %8ld\n", sample.prompt, sample.cpuPerPrompt,
                    sample.wallPerPrompt, double(sample.residentKB) / 1024.0, sample.descriptors,
                    sample.threads);
        std::fflush(stdout);
    }

    const double cpuSlope = slopePerHundred(samples, [](const Sample& s) { return s.cpuPerPrompt; });
    double cpuMean = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        cpuMean += samples[i].cpuPerPrompt / double(samples.size() - 1);
    std::printf("\nslopes per 100 prompts (after the first hundred):\n");
    std::printf("  CPU per prompt   %+8.2f ms (%+.2f%% of the mean %.1f ms)\n", cpuSlope,
                cpuMean > 0 ? 100.0 * cpuSlope / cpuMean : 0.0, cpuMean);
    std::printf("  resident memory  %+8.1f kB\n",
                slopePerHundred(samples, [](const Sample& s) { return double(s.residentKB); }));
    std::printf("  descriptors      %+8.2f\n",
                slopePerHundred(samples, [](const Sample& s) { return double(s.descriptors); }));
    std::printf("  threads          %+8.2f\n",
                slopePerHundred(samples, [](const Sample& s) { return double(s.threads); }));
    if (samples.size() >= 2)
        std::printf("CPU per prompt at prompt %d: %.1f ms; at prompt %d: %.1f ms; ratio %.2f\n",
                    samples[1].prompt, samples[1].cpuPerPrompt, samples.back().prompt,
                    samples.back().cpuPerPrompt, samples.back().cpuPerPrompt / samples[1].cpuPerPrompt);

    if (!csvPath.isEmpty()) {
        QFile csv(csvPath);
        if (csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            csv.write("prompt,cpu_ms_per_prompt,wall_ms_per_prompt,rss_kb,descriptors,threads\n");
            for (const Sample& s : samples)
                csv.write(QStringLiteral("%1,%2,%3,%4,%5,%6\n")
                              .arg(s.prompt)
                              .arg(s.cpuPerPrompt, 0, 'f', 2)
                              .arg(s.wallPerPrompt, 0, 'f', 2)
                              .arg(s.residentKB)
                              .arg(s.descriptors)
                              .arg(s.threads)
                              .toUtf8());
        }
    }
    return 0;
}
