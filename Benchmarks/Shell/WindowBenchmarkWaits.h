#pragma once

// What the window's benchmarks wait on: a condition, with the event loop turning, and a figure the page
// keeps as JSON in one of its globals.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <QWebEnginePage>
#include <functional>
#include <optional>

namespace corvane::benchmark {

inline bool spinUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Outside a running event loop what was handed to deleteLater waits for this: the program's own
        // loop deletes it as it goes, so a benchmark that left it would count it as kept.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// The object the page keeps in `expression` (a global its watch script fills), read once the page answers.
inline std::optional<QJsonObject> pageObject(QWebEnginePage* page, const QString& expression) {
    std::optional<QString> text;
    page->runJavaScript(QStringLiteral("JSON.stringify(%1 || {})").arg(expression),
                        [&](const QVariant& value) { text = value.toString(); });
    if (!spinUntil([&] { return text.has_value(); }, 5000))
        return std::nullopt;
    return QJsonDocument::fromJson(text->toUtf8()).object();
}

} // namespace corvane::benchmark
