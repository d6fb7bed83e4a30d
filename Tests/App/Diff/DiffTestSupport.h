#pragma once

#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <utility>

namespace corvane::test {

// Runs `script` with bash in `directory` and returns what it printed; a failure fails the test.
QString bash(const QString& script, const QString& directory);

// A test with real git repositories under its own folder, committed with a fixed identity and no
// configuration of the machine.
class DiffRepositoryTest : public IsolatedTest {
protected:
    void SetUp() override;
    // A repository on main with one commit of `files` (path → content).
    QString makeRepository(const QString& name, const QList<std::pair<QString, QByteArray>>& files);
    static void writeFile(const QString& path, const QByteArray& content);
    // Spins the event loop until `done` holds or the limit passes; what it waits for is mostly git's work.
    static bool waitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(otherProcessWait));
};

// Twenty numbered lines, "line 1" to "line 20", each ending in `lineEnd`.
QByteArray numberedLines(const QByteArray& lineEnd = "\n");

} // namespace corvane::test
