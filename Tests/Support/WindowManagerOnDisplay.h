#pragma once

#include "Support/Waits.h"
#include "Support/XInput.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace corvane::test {

// A real window manager on the test's own X server for as long as this lives, so that windows are framed,
// placed and given the keyboard as on a user's desktop: openbox, which the build looks for when it is
// configured and names to the on-screen tests (see corvane_test_area).
class WindowManagerOnDisplay {
public:
    // Empty when the build found none.
    static QString program() { return qEnvironmentVariable("CORVANE_TEST_WINDOW_MANAGER"); }

    // Starts it and waits until it manages the windows shown on the screen; false, with the reason, when
    // it did not. `reserved` keeps that much of the screen's edges out of the available area, as a
    // desktop's panels do, so that a test sees a smaller screen than the display's.
    bool start(XInput& x, std::string& reason, const QMargins& reserved = {}) {
        m_x = &x;
        if (x.hasWindowManager()) {
            reason = "another window manager runs on this display";
            return false;
        }
        QStringList arguments{QStringLiteral("--sm-disable")};
        if (!reserved.isNull()) {
            QFile config(m_folder.filePath(QStringLiteral("rc.xml")));
            if (!m_folder.isValid() || !config.open(QIODevice::WriteOnly)) {
                reason = "the window manager's configuration could not be written";
                return false;
            }
            config.write(QStringLiteral("<?xml version=\"1.0\"?>\n"
                                        "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><margins>"
                                        "<top>%1</top><bottom>%2</bottom><left>%3</left><right>%4</right>"
                                        "</margins></openbox_config>\n")
                             .arg(reserved.top())
                             .arg(reserved.bottom())
                             .arg(reserved.left())
                             .arg(reserved.right())
                             .toUtf8());
            config.close();
            arguments << QStringLiteral("--config-file") << config.fileName();
        }
        m_process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(program(), arguments);
        if (!m_process.waitForStarted(otherProcessWait)) {
            reason = "the window manager did not start: " + m_process.errorString().toStdString();
            return false;
        }
        if (!QTest::qWaitFor([&] { return x.hasWindowManager(); }, otherProcessWait)) {
            reason = "the window manager did not take the screen: " +
                     m_process.readAllStandardError().toStdString();
            return false;
        }
        if (!managesNewWindows(x)) {
            reason = "the window manager took the screen but never managed a window shown on it: " +
                     m_process.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }

    ~WindowManagerOnDisplay() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(otherProcessWait)) {
            m_process.kill();
            m_process.waitForFinished(otherProcessWait);
        }
        // The next test on this display finds it as it was, without a window manager.
        if (m_x)
            (void)QTest::qWaitFor([this] { return !m_x->hasWindowManager(); }, otherProcessWait);
    }

private:
    // Openbox holds WM_S0 before it handles the windows shown on the screen, and a window mapped in that
    // gap is neither framed nor mapped, ever: on a busy machine a test's window lands there. Ready means
    // that a window shown now gets managed; each try maps a fresh window, since one shown in the gap
    // stays unmanaged however long it waits.
    bool managesNewWindows(XInput& x) {
        QList<unsigned long> probes;
        QElapsedTimer waited;
        waited.start();
        bool managed = false;
        while (!managed && waited.elapsed() < otherProcessWait) {
            probes.append(x.mapNewWindow());
            const unsigned long probe = probes.last();
            managed = QTest::qWaitFor([&] { return x.isManaged(probe); }, 500);
        }
        for (const unsigned long probe : probes)
            x.destroyWindow(probe);
        return managed;
    }

    XInput* m_x = nullptr;
    QTemporaryDir m_folder;
    QProcess m_process;
};

} // namespace corvane::test
