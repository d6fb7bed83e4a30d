// Measures the conversation page with a long transcript: 2,000 entries of Markdown text, code and diffs.
// Reports the time from publishing the whole snapshot to the page having drawn and laid it out, and for
// streamed deltas (the last entry's text growing, one snapshot each) the median and 95th percentile.
// Run by hand, with QTWEBENGINE_DISABLE_SANDBOX=1, QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu and
// QT_QPA_PLATFORM=offscreen in the environment: build/bin/ConversationPageBenchmark [entries] [deltas]
#include "Conversation/BridgeWebView.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Conversation/ConversationPayload.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWebEnginePage>
#include <algorithm>
#include <cstdio>
#include <optional>

using namespace corvane;

namespace {

BridgeConversationEntry makeEntry(int index) {
    BridgeConversationEntry entry;
    entry.id = QUuid::createUuid();
    entry.createdAt = QDateTime::currentDateTimeUtc();
    switch (index % 4) {
    case 0:
        entry.origin = BridgeSurfaceEvent::Origin::app;
        entry.kind = BridgeSurfaceEvent::Kind::promptSubmitted;
        entry.text = QStringLiteral("Please look at item %1 and tidy the parser.").arg(index);
        break;
    case 1:
        entry.origin = BridgeSurfaceEvent::Origin::provider;
        entry.kind = BridgeSurfaceEvent::Kind::finalResponse;
        entry.text = QStringLiteral("## Step %1\nThe parser keeps **quoted** fields and `escapes`; see "
                                    "[notes](https://example.com/%1).\n\n- one\n- two\n- three\n\n"
                                    "| file | lines |\n|---|---|\n| parser.cpp | %1 |")
                         .arg(index);
        break;
    case 2:
        entry.origin = BridgeSurfaceEvent::Origin::provider;
        entry.kind = BridgeSurfaceEvent::Kind::finalResponse;
        entry.text =
            QStringLiteral(
                "```swift\nstruct Item%1 {\n    let name: String = \"item\" // label\n"
                "    var count: Int = %1\n    func run() async throws -> Bool { return true }\n}\n```")
                .arg(index);
        break;
    default:
        entry.origin = BridgeSurfaceEvent::Origin::provider;
        entry.kind = BridgeSurfaceEvent::Kind::finalResponse;
        entry.text = QStringLiteral("Changed:\n```diff\n  10 int a = %1;\n- 11 int b;\n+ 11 int c = a;\n"
                                    "  12 return c;\n  40 }\n```")
                         .arg(index);
        break;
    }
    return entry;
}

QVariant evaluate(QWebEngineView& view, const QString& script) {
    std::optional<QVariant> result;
    view.page()->runJavaScript(script, [&](const QVariant& value) { result = value; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000))
        std::fprintf(stderr, "no answer from the page\n");
    return result.value_or(QVariant());
}

// Publishes and waits until the page has drawn it: the probe runs after the update call in the page and
// forces layout, reading the newest entry's text.
// `unchangedRows`: the rows at the top the change left as they were, as the controller hands a change on;
// none for a whole snapshot.
double publishAndWait(BridgeWebViewBridge& bridge, QWebEngineView& view,
                      const BridgeWebViewBridge::Snapshot& snapshot, const QString& expectedLastText,
                      std::optional<qsizetype> unchangedRows = std::nullopt) {
    QElapsedTimer timer;
    timer.start();
    if (unchangedRows)
        bridge.publish(snapshot, snapshot.entries, *unchangedRows);
    else
        bridge.publish(snapshot);
    const QString probe =
        QStringLiteral("(() => { const m = document.getElementById('messages'); void m.scrollHeight;"
                       " const last = m.lastElementChild; return last ? last.textContent : ''; })()");
    while (!evaluate(view, probe).toString().contains(expectedLastText)) {
    }
    return timer.nsecsElapsed() / 1e6;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int entryCount = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int deltaCount = argc > 2 ? std::atoi(argv[2]) : 200;

    BridgeWebViewBridge bridge;
    BridgeWebView view(bridge, {}, 1.0);
    view.resize(1080, 600);
    view.show();
    if (!QTest::qWaitFor([&] { return view.isReady(); }, 30000)) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }

    BridgeWebViewBridge::Snapshot snapshot;
    snapshot.activeProviderTitle = QStringLiteral("Codex");
    snapshot.activeProfileTitle = QStringLiteral("Default");
    for (int i = 0; i < entryCount; ++i)
        snapshot.entries.append(makeEntry(i));
    BridgeConversationEntry streaming;
    streaming.id = QUuid::createUuid();
    streaming.origin = BridgeSurfaceEvent::Origin::provider;
    streaming.kind = BridgeSurfaceEvent::Kind::streamingResponse;
    streaming.createdAt = QDateTime::currentDateTimeUtc();
    streaming.text = QStringLiteral("Streaming:");
    snapshot.entries.append(streaming);

    // Where the time goes: the page's own share, measured around its update function.
    evaluate(view, QStringLiteral(
                       "(() => { const update = window.bridgeUpdate; window.bridgeUpdate = (s) => {"
                       " const t = performance.now(); update(s); void document.getElementById('messages')"
                       ".scrollHeight; window.pageMs = performance.now() - t; }; return true; })()"));
    QElapsedTimer encoding;
    encoding.start();
    const QString payload = ConversationPayload::makePayloadJSON(snapshot);
    const double encodingMs = encoding.nsecsElapsed() / 1e6;

    const double full = publishAndWait(bridge, view, snapshot, QStringLiteral("Streaming:"));
    const double fullPageMs = evaluate(view, QStringLiteral("window.pageMs")).toDouble();

    std::vector<double> deltas;
    for (int i = 0; i < deltaCount; ++i) {
        const QString word = QStringLiteral(" w%1").arg(i);
        snapshot.entries.last().text += word;
        deltas.push_back(publishAndWait(bridge, view, snapshot, word, snapshot.entries.size() - 1));
    }
    std::printf("entries: %d (payload %.1f MB, encoded in %.1f ms)\n", entryCount + 1,
                payload.size() * 2 / 1e6, encodingMs);
    std::printf("full snapshot to drawn page: %.1f ms (of which the page's update and layout %.1f ms)\n",
                full, fullPageMs);
    std::printf("streamed delta (%d): median %.1f ms, p95 %.1f ms\n", deltaCount, percentile(deltas, 0.5),
                percentile(deltas, 0.95));
    return 0;
}
