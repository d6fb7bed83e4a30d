// How long the window takes to show a local model's answer: from the last byte of the endpoint's stream
// (the "[DONE]" event) to the conversation's snapshot handed to the page, to the answer in the page's
// document, and to the next frame the page draws after it. The window is the real one over the real
// runtime, prompted through its composer; the endpoint is an OpenAI-compatible stand-in on loopback that
// answers at once, once closing the connection after "[DONE]" and once holding it open, as some servers do.
// The first prompt of each run warms up and is not counted.
//
// Usage: WindowAnswerLatencyBenchmark [PROMPTS]   (default 20; needs a display: xvfb-run -a, and as root
//        QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu)

#include "Conversation/BridgeWebView.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Support/LoopbackHTTPServer.h"
#include "Support/TestEnvironment.h"

#include "WindowBenchmarkWaits.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace corvane;
using benchmark::pageObject;
using benchmark::spinUntil;

namespace {

// Microseconds since 1970, the clock the page's performance.timeOrigin counts from too.
double wallMilliseconds() {
    using namespace std::chrono;
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

// Streams `answer` in two deltas and "[DONE]" in one write, notes when that write left, then closes the
// connection or holds it open.
class AnsweringEndpoint : public test::LoopbackHTTPServer {
public:
    QString answer;
    bool holdOpen = false;
    std::optional<double> lastByteAt;

    QString baseURL() const { return address() + QStringLiteral("/v1"); }

private:
    static QByteArray delta(const QString& text) {
        const QJsonObject chunk{
            {"object", "chat.completion.chunk"},
            {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"content", text}}}}}}};
        return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
    }

    void handle(QTcpSocket* socket, test::LoopbackHTTPRequest) override {
        writeEventStreamHead(socket);
        const qsizetype half = answer.size() / 2;
        socket->write(delta(answer.left(half)) + delta(answer.mid(half)) + "data: [DONE]\n\n");
        socket->flush();
        lastByteAt = wallMilliseconds();
        if (!holdOpen)
            socket->disconnectFromHost();
    }
};

struct Figures {
    std::vector<double> payload, document, frame;
};

void report(const char* what, std::vector<double> spans) {
    if (spans.empty()) {
        std::printf("  %s: no sample\n", what);
        return;
    }
    std::sort(spans.begin(), spans.end());
    const auto at = [&](double share) {
        return spans[std::min(spans.size() - 1, size_t(share * double(spans.size())))];
    };
    std::printf("  %-34s median %7.1f ms   p95 %7.1f ms   max %7.1f ms\n", what, at(0.5), at(0.95),
                spans.back());
}

// The page notes, in its own clock, when the newest row shows `answer` and when the frame after that is
// drawn.
QString watchScript(const QString& answer) {
    const QString quoted =
        QString::fromUtf8(QJsonDocument(QJsonArray{answer}).toJson(QJsonDocument::Compact));
    return QStringLiteral(
               "(() => { const answer = %1[0]; window.__answer = {};"
               " const check = () => {"
               "   if (window.__answer.document) return;"
               "   const shown = document.querySelector('#messages > .entry:last-child .markdown');"
               "   if (!shown || shown.textContent.trim() !== answer) return;"
               "   window.__answer.document = performance.timeOrigin + performance.now();"
               "   requestAnimationFrame(() => { window.__answer.frame = performance.timeOrigin + "
               "performance.now(); });"
               " };"
               " new MutationObserver(check).observe(document.getElementById('messages'),"
               "   {childList: true, subtree: true, characterData: true}); check(); })()")
        .arg(quoted);
}

std::optional<QJsonObject> pageTimes(QWebEnginePage* page) {
    return pageObject(page, QStringLiteral("window.__answer"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int prompts = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));

    AnsweringEndpoint endpoint;
    if (!endpoint.listen())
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
    LocalLLMModelStore(settings).saveConfiguredModel(
        {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
    runtime.selections().selectProvider(AgentProvider::localLLM, std::nullopt);
    runtime.selections().setConfiguredModel(QStringLiteral("qwen2.5:7b"));

    window->resize(1080, 720);
    window->show();
    auto* view = content.findChild<BridgeWebView*>(QStringLiteral("conversationView"));
    if (!view || !spinUntil([&] { return view->isReady(); }, 30000)) {
        std::fprintf(stderr, "the conversation page did not load\n");
        return 1;
    }
    spinUntil([] { return false; }, 1500); // the first appearance's own work settles

    std::optional<double> payloadAt;
    QString expected;
    QObject::connect(&content.webViewBridge(), &BridgeWebViewBridge::updated,
                     [&](const BridgeWebViewBridge::Snapshot& snapshot) {
                         if (!payloadAt && !snapshot.entries.isEmpty() &&
                             snapshot.entries.last().text.trimmed() == expected)
                             payloadAt = wallMilliseconds();
                     });

    for (const bool holdOpen : {false, true}) {
        endpoint.holdOpen = holdOpen;
        Figures figures;
        for (int i = 0; i <= prompts; ++i) {
            expected =
                QStringLiteral("Answer %1 of the local model, %2.").arg(i).arg(holdOpen ? "held" : "closed");
            endpoint.answer = expected;
            endpoint.lastByteAt.reset();
            payloadAt.reset();
            std::optional<QVariant> watching;
            view->page()->runJavaScript(watchScript(expected), [&](const QVariant& v) { watching = v; });
            spinUntil([&] { return watching.has_value(); }, 5000);
            content.submitBridgeCommand(QStringLiteral("Say answer %1.").arg(i));
            std::optional<QJsonObject> times;
            const bool shown = spinUntil(
                [&] {
                    if (!payloadAt)
                        return false;
                    times = pageTimes(view->page());
                    return times && times->contains(QStringLiteral("frame"));
                },
                60000);
            if (!shown || !endpoint.lastByteAt) {
                std::fprintf(stderr, "prompt %d (%s) was not drawn\n", i, holdOpen ? "held" : "closed");
                return 1;
            }
            if (i == 0)
                continue;
            figures.payload.push_back(*payloadAt - *endpoint.lastByteAt);
            figures.document.push_back(times->value(QStringLiteral("document")).toDouble() -
                                       *endpoint.lastByteAt);
            figures.frame.push_back(times->value(QStringLiteral("frame")).toDouble() - *endpoint.lastByteAt);
        }
        std::printf("%d prompts, connection %s after [DONE]; from the endpoint's last byte to\n", prompts,
                    holdOpen ? "held open" : "closed");
        report("the payload handed to the page:", figures.payload);
        report("the answer in the page's document:", figures.document);
        report("the next frame drawn:", figures.frame);
    }
    return 0;
}
