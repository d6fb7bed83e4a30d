// The runtime's share of a window prompt answered by a local model: from the last byte of the endpoint's
// stream (the "[DONE]" event) to the answer published to the window front, the event the conversation turns
// into the page's payload. The endpoint is an OpenAI-compatible stand-in on loopback that answers at once,
// once closing the connection after "[DONE]" and once holding it open, as some servers do. The first
// prompt of each run warms up and is not counted. WindowAnswerLatencyBenchmark (Benchmarks/Shell) goes on
// to the page's payload, document and frame in the real window.
//
// Usage: WindowFrontAnswerLatencyBenchmark [PROMPTS]   (default 20)

#include "Endpoints/LocalLLMModelStore.h"
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Support/LoopbackHTTPServer.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace corvane;

namespace {

double steadyMilliseconds() {
    using namespace std::chrono;
    return double(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count()) / 1000.0;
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
        lastByteAt = steadyMilliseconds();
        if (!holdOpen)
            socket->disconnectFromHost();
    }
};

void report(const char* what, std::vector<double> spans) {
    std::sort(spans.begin(), spans.end());
    const auto at = [&](double share) {
        return spans[std::min(spans.size() - 1, size_t(share * double(spans.size())))];
    };
    std::printf("  %s median %.1f ms, p95 %.1f ms, max %.1f ms\n", what, at(0.5), at(0.95), spans.back());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int prompts = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));

    AnsweringEndpoint endpoint;
    if (!endpoint.listen())
        return 1;
    InMemorySettingsStore settings;
    BridgeRuntimeModel runtime(settings);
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

    std::optional<double> publishedAt;
    QString expected;
    QObject::connect(&runtime.windowFront(), &WindowFront::surfaceEventEmitted,
                     [&](const BridgeSurfaceEvent& event) {
                         if (!publishedAt && event.message.text.trimmed() == expected)
                             publishedAt = steadyMilliseconds();
                     });

    for (const bool holdOpen : {false, true}) {
        endpoint.holdOpen = holdOpen;
        std::vector<double> spans;
        for (int i = 0; i <= prompts; ++i) {
            expected = QStringLiteral("Answer %1 of the local model.").arg(i);
            endpoint.answer = expected;
            endpoint.lastByteAt.reset();
            publishedAt.reset();
            runtime.windowFront().submitText(QStringLiteral("Say answer %1.").arg(i), std::nullopt);
            QElapsedTimer deadline;
            deadline.start();
            while (!publishedAt && deadline.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (!publishedAt || !endpoint.lastByteAt) {
                std::fprintf(stderr, "prompt %d was not answered\n", i);
                return 1;
            }
            // The prompt's own work ends before the next one starts.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 50)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (i > 0)
                spans.push_back(*publishedAt - *endpoint.lastByteAt);
        }
        std::printf("%d prompts, connection %s after [DONE]:\n", prompts, holdOpen ? "held open" : "closed");
        report("endpoint's last byte to the answer published to the window front:", spans);
    }
    return 0;
}
