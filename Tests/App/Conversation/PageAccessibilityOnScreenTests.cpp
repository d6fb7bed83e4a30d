// The conversation page as a screen reader finds it, through the accessibility tree the window hands the
// desktop's accessibility bus. Runs as an entry of its own (PageAccessibilityOnScreen): the web engine
// reads its switches once, as the first page of the process starts, and here the desktop has a bus
// before that.
#include "Conversation/BridgeWebView.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Kit/PageEngineSwitches.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;

BridgeConversationEntry entry(Origin origin, Kind kind, const QString& text) {
    BridgeConversationEntry made;
    made.id = QUuid::createUuid();
    made.origin = origin;
    made.kind = kind;
    made.createdAt = QDateTime::currentDateTimeUtc();
    made.text = text;
    return made;
}

struct Node {
    QAccessible::Role role;
    QString name;
};

// The tree under `node` in reading order, depth first.
void collect(QAccessibleInterface* node, QList<Node>& nodes, int depth = 0) {
    if (!node || !node->isValid() || depth > 60)
        return;
    nodes.append({node->role(), node->text(QAccessible::Name)});
    for (int child = 0; child < node->childCount(); ++child)
        collect(node->child(child), nodes, depth + 1);
}

// A desktop with an accessibility bus and a screen reader on it: the page's answers are read in order,
// and every one of its buttons, the question's and the composer's, has its name.
TEST(PageAccessibilityOnScreen, AScreenReaderReadsTheAnswersInOrderAndEveryButtonByName) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a display (runs under Xvfb as PageAccessibilityOnScreen)";
    // The desktop's bus, as its launcher names it, before the first page starts the engine.
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi-bus");
    addPageEngineSwitches();
    // The screen reader connects.
    QAccessible::setActive(true);

    BridgeWebViewBridge bridge;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new BridgeWebView(bridge, {}, 1.0);
    layout->addWidget(view);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, otherProcessWait));
    BridgeWebViewBridge::Snapshot snapshot;
    snapshot.entries.append(
        entry(Origin::provider, Kind::finalResponse, QStringLiteral("The parser keeps quoted fields now.")));
    BridgeConversationEntry question =
        entry(Origin::app, Kind::workInfo, QStringLiteral("Run the migration on the database?"));
    BridgeSurfaceMessage message;
    message.text = question.text;
    message.keyboard =
        BridgeSurfaceKeyboard{{{BridgeSurfaceButton{QStringLiteral("Approve"), QStringLiteral("a")},
                                BridgeSurfaceButton{QStringLiteral("Cancel"), QStringLiteral("c"),
                                                    BridgeSurfaceButton::Role::cancel}}}};
    question.surface = message;
    snapshot.entries.append(question);
    snapshot.entries.append(
        entry(Origin::provider, Kind::finalResponse, QStringLiteral("The migration ran without errors.")));
    bridge.publish(snapshot);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));

    QList<Node> nodes;
    const auto read = [&] {
        nodes.clear();
        collect(QAccessible::queryAccessibleInterface(&window), nodes);
        QStringList names;
        for (const Node& node : nodes)
            names.append(node.name);
        return names;
    };
    const auto indexOf = [&](const QString& text) {
        for (qsizetype at = 0; at < nodes.size(); ++at)
            if (nodes[at].name.contains(text))
                return at;
        return qsizetype(-1);
    };
    const bool found = QTest::qWaitFor(
        [&] {
            read();
            return indexOf(QStringLiteral("The migration ran")) >= 0 &&
                   indexOf(QStringLiteral("Approve")) >= 0;
        },
        otherProcessWait);
    ASSERT_TRUE(found) << "the page reads as: " << read().join(QStringLiteral(" | ")).toStdString();
    EXPECT_LT(indexOf(QStringLiteral("The parser keeps")), indexOf(QStringLiteral("Run the migration")));
    EXPECT_LT(indexOf(QStringLiteral("Run the migration")), indexOf(QStringLiteral("The migration ran")));
    int buttons = 0;
    for (const Node& node : nodes) {
        if (node.role != QAccessible::Button)
            continue;
        ++buttons;
        EXPECT_FALSE(node.name.trimmed().isEmpty()) << "a button without a name";
    }
    EXPECT_GE(buttons, 2) << read().join(QStringLiteral(" | ")).toStdString();
    for (const char* name : {"Approve", "Cancel", "Send"}) {
        const qsizetype at = indexOf(QString::fromLatin1(name));
        EXPECT_TRUE(at >= 0 && nodes[at].role == QAccessible::Button) << name;
    }
}

} // namespace
} // namespace corvane::test
