#pragma once

#include "Conversation/BridgeWebView.h"
#include "Projects/RemoteProject.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/MainWindow.h"
#include "Support/Waits.h"

#include <QDir>
#include <QList>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <gtest/gtest.h>
#include <optional>

namespace corvane::test {

// A project for each name, in a folder of that name under `root`, registered in the window's store.
inline QList<RemoteProject> addProjects(RemoteProjectStore& projects, const QString& root,
                                        std::initializer_list<const char*> names) {
    QList<RemoteProject> added;
    for (const char* name : names) {
        const QString folder = root + u'/' + QString::fromLatin1(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        const auto project = projects.addProject(folder, QString::fromLatin1(name));
        EXPECT_TRUE(project.has_value());
        if (project)
            added.append(*project);
    }
    return added;
}

// What a script run in the page's main world gives back, waited for.
inline QVariant evaluateInPage(QWebEngineView& view, const QString& script) {
    std::optional<QVariant> result;
    view.page()->runJavaScript(script, [&](const QVariant& value) { result = value; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, otherProcessWait))
        ADD_FAILURE() << "no answer from the page to " << script.toStdString();
    return result.value_or(QVariant());
}

// Shows the window at a size a person works at and waits until its conversation page takes input, and until
// the status its first appearance asks for, which looks the agents up in the background, is answered. A
// window that restores stored rows asks for none.
inline void showWithReadyPage(MainWindow& window, BridgeWebView*& view, bool restoresRows = false) {
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, otherProcessWait));
    // Typing needs the window active; a display without a window manager activates none, and there the
    // keys still reach the widget they are sent to.
    window.activateWindow();
    static_cast<void>(QTest::qWaitForWindowActive(&window, 1000));
    view = window.findChild<BridgeWebView*>(QStringLiteral("conversationView"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return evaluateInPage(*view, "host !== null").toBool(); }, otherProcessWait));
    if (restoresRows)
        return;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const BridgeLogEntry& entry : window.content().runtime().log().entries())
                if (entry.kind == BridgeLogEntry::Kind::outbound && entry.text.contains("agent:"))
                    return true;
            return false;
        },
        otherProcessWait));
}

// Typed into the composer by a user who clicked into it, and sent with Return. A command the palette offers
// as it is typed takes two: Return takes the offer, and the next Return sends it.
inline void typeInComposer(BridgeWebView& view, const QString& line) {
    const auto composer = [&] {
        return evaluateInPage(view, "document.getElementById('input').value").toString();
    };
    view.setFocus();
    evaluateInPage(view, "document.getElementById('input').focus(); true");
    QTest::keyClicks(view.focusProxy(), line);
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer() == line; }, otherProcessWait))
        << composer().toStdString();
    QTest::keyClick(view.focusProxy(), Qt::Key_Return);
    if (line.startsWith('/')) {
        QString shown;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                shown = composer();
                return shown.isEmpty() || shown == line + ' ';
            },
            otherProcessWait))
            << shown.toStdString();
        if (!shown.isEmpty())
            QTest::keyClick(view.focusProxy(), Qt::Key_Return);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer().isEmpty(); }, otherProcessWait))
        << composer().toStdString();
}

} // namespace corvane::test
