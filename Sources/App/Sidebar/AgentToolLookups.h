#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

class SettingsStore;

// Where the Claude Code and Antigravity programs are, for the executors panel. A lookup may start the
// user's login shell, whose start-up files can take seconds, so each runs on a thread of its own (every
// command in it reading /dev/null and bounded by a time limit) and the answer is kept until the next
// refresh instead of being looked up on every redraw.
class AgentToolLookups : public QObject {
    Q_OBJECT
public:
    struct Result {
        bool checking = true;
        std::optional<QString> path;
    };
    // A blocking lookup, run off the main thread; given the Claude path configured when it started.
    using Lookup = std::function<std::optional<QString>(const QString& configuredClaudePath)>;

    // Lookups still running when this goes (with its window) end on their own, their answers dropped: the
    // window's close does not wait for a slow login shell, and the program's end waits for them as for any
    // background work, so none outlives the statics it uses.
    explicit AgentToolLookups(const SettingsStore& settings, QObject* parent = nullptr);

    const Result& claude() const { return m_claude; }
    const Result& antigravity() const { return m_antigravity; }

    // Looks both programs up again; answers of an earlier refresh that arrive late are dropped.
    void refresh();

signals:
    void changed();

private:
    void start(const Lookup& lookup, Result AgentToolLookups::*slot, const QString& configuredClaudePath);
    QCoro::Task<> lookUp(Lookup lookup, Result AgentToolLookups::*slot, quint64 generation,
                         QString configuredClaudePath);

    QPointer<const SettingsStore> m_settings;
    Result m_claude;
    Result m_antigravity;
    quint64 m_generation = 0;
};

} // namespace corvane
