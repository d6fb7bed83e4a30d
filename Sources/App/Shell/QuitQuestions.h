#pragma once

#include <QList>

namespace corvane {

class MainWindow;

// What a user's quit, or the close of a window, would lose, asked about before any window goes: first
// each open file's unsaved edits (Save, Don't Save, Cancel), then the conversation rows that could not be
// saved (Quit Anyway, Cancel). The update's install asks them too before its installer starts; a signal
// ends the program without coming here.
class QuitQuestions {
public:
    // True when `windows` may close now: every edit saved or dropped as the user said, and no loss of
    // rows refused. False leaves every window and what was typed as it was. A second call while a
    // question is open (the quit key pressed again) answers false and asks nothing.
    bool mayClose(const QList<MainWindow*>& windows);

private:
    bool m_asking = false;
};

} // namespace corvane
