// What a long text pasted into the conversation's composer costs: the real window over the real runtime,
// the text on the clipboard of another process (as an editor or a terminal would hold it), Ctrl+V in the
// composer, Return. For each size it gives the time until the paste is in the composer (or refused), the
// time from Return until the row and its whole text are stored, and the peak memory of the program and of
// the page's renderer from the paste on.
//
// Usage: LongMessageBenchmark [CHARACTERS...]   (default 1000000 10000000 30000000; needs a display:
//        xvfb-run -a, and as root QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu)

#include "Conversation/BridgeWebView.h"
#include "Platform/InMemorySettingsStore.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTest>
#include <QWebEnginePage>
#include <cstdio>
#include <optional>

using namespace corvane;

namespace {

const QString marker = QStringLiteral("END-MARKER-0123456789!");

QString longText(qsizetype characters) {
    const QString line = QStringLiteral("0123456789 abcdefghij klmnopqrst uvwxyz ABCDEFGHIJ 0123456789\n");
    return line.repeated(characters / line.size() + 1).left(characters - marker.size()) + marker;
}

bool spinUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QVariant evaluate(QWebEnginePage* page, const QString& script) {
    std::optional<QVariant> result;
    page->runJavaScript(script, [&](const QVariant& value) { result = value; });
    spinUntil([&] { return result.has_value(); }, 120000);
    return result.value_or(QVariant());
}

// Peak resident memory since the last reset, in megabytes.
double peakMegabytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void resetPeak(qint64 pid) {
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The whole text in some file under the media folder, as the row's attachment.
bool wholeTextStored(const QString& dataDirectory, qsizetype characters) {
    QDirIterator files(dataDirectory + QStringLiteral("/bridge-media/conversation"),
                       {QStringLiteral("*.txt")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.size() < characters || !file.open(QIODevice::ReadOnly))
            continue;
        file.seek(file.size() - marker.size());
        if (file.read(marker.size()) == marker.toUtf8())
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--own-clipboard") {
        QApplication::clipboard()->setText(longText(QByteArray(argv[2]).toLongLong()));
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    QList<qsizetype> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toLongLong());
    if (sizes.isEmpty())
        sizes = {1'000'000, 10'000'000, 30'000'000};

    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));
    InMemorySettingsStore settings;
    CorvaneApplication corvane(settings, {.underTestRunner = true});
    MainWindow* window = corvane.openMainWindow();
    window->resize(1080, 720);
    window->show();
    auto* view = window->content().findChild<BridgeWebView*>(QStringLiteral("conversationView"));
    if (!view || !spinUntil([&] { return view->isReady(); }, 30000)) {
        std::fprintf(stderr, "the conversation page did not load\n");
        return 1;
    }
    QWebEnginePage* page = view->page();
    spinUntil([] { return false; }, 1500); // the first appearance's own work settles

    std::printf("%12s %10s %14s %16s %14s %15s\n", "characters", "outcome", "paste (ms)", "stored (ms)",
                "program (MB)", "renderer (MB)");
    for (const qsizetype size : sizes) {
        QProcess owner;
        owner.start(QCoreApplication::applicationFilePath(), {"--own-clipboard", QString::number(size)});
        if (!owner.waitForReadyRead(120000)) {
            std::fprintf(stderr, "the clipboard's owner did not start\n");
            return 1;
        }
        evaluate(page, QStringLiteral("input.value = ''; composerNotice.hidden = true; input.focus(); true"));
        view->setFocus();
        QWidget* keys = view->focusProxy();
        const qint64 renderer = page->renderProcessPid();
        resetPeak(QCoreApplication::applicationPid());
        resetPeak(renderer);

        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(keys, Qt::Key_V, Qt::ControlModifier);
        QString outcome;
        spinUntil(
            [&] {
                const QString state = evaluate(page, QStringLiteral("!composerNotice.hidden ? 'refused' : "
                                                                    "input.value.length >= %1 ? 'taken' : ''")
                                                         .arg(size))
                                          .toString();
                outcome = state;
                return !state.isEmpty();
            },
            300000);
        const qint64 pasted = clock.elapsed();
        qint64 stored = -1;
        if (outcome == QLatin1String("taken")) {
            clock.restart();
            QTest::keyClick(keys, Qt::Key_Return);
            if (spinUntil([&] { return wholeTextStored(environment.dataDirectory(), size); }, 300000))
                stored = clock.elapsed();
        }
        std::printf("%12lld %10s %14lld %16s %14.0f %15.0f\n", (long long)size,
                    outcome.isEmpty() ? "timed out" : qPrintable(outcome), (long long)pasted,
                    stored < 0 ? "-" : qPrintable(QString::number(stored)),
                    peakMegabytes(QCoreApplication::applicationPid()), peakMegabytes(renderer));
        std::fflush(stdout);
        owner.kill();
        owner.waitForFinished();
    }
    return 0;
}
