// How long "<Agent> is working…" stays on screen after the agent's answer is shown: for each prompt, from
// the moment the page's document shows the answer's row to the moment no notice in it says " is working"
// (nought when the notice went first). The window is the real one over the real runtime, prompted through
// its composer; the agent is a stand-in command-line tool registered as a custom provider, which reads the
// prompt, thinks for a while (long enough for the page, which gathers notices that come close together, to
// show its word of working) and prints its answer. Only prompts whose notice of working was on screen are
// counted; the first one warms up and is not counted either.
//
// Usage: WorkingNoticeLagBenchmark [PROMPTS] [THINK_MS]   (default 20 prompts, 2500 ms; needs a display:
//        xvfb-run -a, and as root QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu)

#include "Conversation/BridgeWebView.h"
#include "CustomProviders/CustomProviderProbeResult.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Support/TestEnvironment.h"

#include "WindowBenchmarkWaits.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QWebEnginePage>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace corvane;
using benchmark::pageObject;
using benchmark::spinUntil;

namespace {

// The stand-in agent: it takes the prompt on standard input, waits, and prints the answer file's text.
bool writeAgent(const QString& path, const QString& answerFile, int thinkMilliseconds) {
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(QStringLiteral("#!/bin/sh\ncat > /dev/null\nsleep %1\ncat '%2'\n")
                     .arg(double(thinkMilliseconds) / 1000.0)
                     .arg(answerFile)
                     .toUtf8());
    script.close();
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The page notes, in its own clock, whether it showed a notice of working, when a row first shows
// `answer`, and from then on when no notice says " is working".
QString watchScript(const QString& answer) {
    const QString quoted =
        QString::fromUtf8(QJsonDocument(QJsonArray{answer}).toJson(QJsonDocument::Compact));
    return QStringLiteral(
               "(() => { const answer = %1[0]; const lag = window.__lag = {};"
               " const notices = document.getElementById('transient-notifications');"
               " const check = () => {"
               "   const now = performance.timeOrigin + performance.now();"
               "   const working = !notices.hidden && [...notices.querySelectorAll('.notice-card')]"
               "     .some(card => card.textContent.includes(' is working'));"
               "   if (working) lag.sawWorking = true;"
               "   if (lag.answer === undefined && [...document.querySelectorAll('#messages .entry')]"
               "     .some(row => row.textContent.includes(answer))) lag.answer = now;"
               "   if (lag.answer !== undefined && lag.gone === undefined && !working) lag.gone = now;"
               " };"
               " new MutationObserver(check).observe(document.body,"
               "   {childList: true, subtree: true, characterData: true, attributes: true}); check(); })()")
        .arg(quoted);
}

std::optional<QJsonObject> pageFigures(QWebEnginePage* page) {
    return pageObject(page, QStringLiteral("window.__lag"));
}

void report(std::vector<double> spans, int prompts) {
    std::printf("%zu of %d prompts showed the notice of working; from the answer shown to \"is working\" "
                "gone:\n",
                spans.size(), prompts);
    if (spans.empty())
        return;
    std::sort(spans.begin(), spans.end());
    std::printf("  median %7.1f ms   max %7.1f ms\n", spans[spans.size() / 2], spans.back());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int prompts = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
    const int think = argc > 2 ? std::max(0, QByteArray(argv[2]).toInt()) : 2500;
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));

    const QString answerFile = environment.root() + QStringLiteral("/answer.txt");
    const QString agent = environment.root() + QStringLiteral("/stand-in-agent");
    if (!writeAgent(agent, answerFile, think))
        return 1;
    InMemorySettingsStore settings;
    CorvaneApplication corvane(settings, {.underTestRunner = true});
    MainWindow* window = corvane.openMainWindow();
    ContentView& content = window->content();
    BridgeRuntimeModel& runtime = content.runtime();
    const QString project = environment.root() + QStringLiteral("/project");
    QDir().mkpath(project);
    const auto added = runtime.projectStore().addProject(project, QStringLiteral("demo"));
    if (!added)
        return 1;
    runtime.projectStore().selectProject(added->id, QStringLiteral("benchmark"));
    CustomProviderProbeResult probe;
    probe.detectedPreset = CustomProviderPreset::printStdin;
    const auto registered =
        QCoro::waitFor(runtime.customProviderStore().add(QStringLiteral("Mine"), agent, probe));
    if (!registered) {
        std::fprintf(stderr, "the stand-in agent could not be registered\n");
        return 1;
    }
    runtime.selections().selectCustomProvider(registered->id, true);

    window->resize(1080, 720);
    window->show();
    auto* view = content.findChild<BridgeWebView*>(QStringLiteral("conversationView"));
    if (!view || !spinUntil([&] { return view->isReady(); }, 30000)) {
        std::fprintf(stderr, "the conversation page did not load\n");
        return 1;
    }
    spinUntil([] { return false; }, 1500); // the first appearance's own work settles

    std::vector<double> spans;
    for (int i = 0; i <= prompts; ++i) {
        const QString answer = QStringLiteral("Answer %1 of the stand-in agent.").arg(i);
        QFile file(answerFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(answer.toUtf8() + '\n') < 0)
            return 1;
        file.close();
        std::optional<QVariant> watching;
        view->page()->runJavaScript(watchScript(answer), [&](const QVariant& v) { watching = v; });
        spinUntil([&] { return watching.has_value(); }, 5000);
        content.submitBridgeCommand(QStringLiteral("Say answer %1.").arg(i));
        std::optional<QJsonObject> figures;
        const bool gone = spinUntil(
            [&] {
                figures = pageFigures(view->page());
                return figures && figures->contains(QStringLiteral("gone"));
            },
            60000);
        if (!gone) {
            std::fprintf(stderr, "prompt %d: %s\n", i,
                         figures && figures->contains(QStringLiteral("answer"))
                             ? "the notice of working stayed"
                             : "the answer was not shown");
            return 1;
        }
        // The runtime ends the run after the answer: the next prompt waits for it.
        spinUntil([&] { return !runtime.promptRunner().isExecuting(); }, 30000);
        if (i == 0)
            continue;
        if (!figures->value(QStringLiteral("sawWorking")).toBool())
            continue;
        spans.push_back(std::max(0.0, figures->value(QStringLiteral("gone")).toDouble() -
                                          figures->value(QStringLiteral("answer")).toDouble()));
    }
    report(spans, prompts);
    return 0;
}
