#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <variant>

namespace corvane {

class SettingsStore;

// Whether the Codex CLI is installed, where, and which version it reports, for the desktop window.
// Lives on the main thread; the check itself runs on a background thread.
class CodexCLIStatusModel : public QObject {
    Q_OBJECT
public:
    struct Installed {
        QString path;
        std::optional<QString> version;
        bool operator==(const Installed&) const = default;
    };
    // Declared for the window; a refresh never produces it.
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct NotInstalled {
        bool operator==(const NotInstalled&) const = default;
    };
    using Status = std::variant<Installed, Failed, Idle, Checking, NotInstalled>;

    // `settings` (may be null) supplies the configured Codex path for the lookup.
    explicit CodexCLIStatusModel(const SettingsStore* settings = nullptr, QObject* parent = nullptr);

    const Status& status() const { return m_status; }

    // Publishes `checking` at once and the outcome when the check is done. Refreshes are not merged:
    // the one that finishes last sets the final value.
    void refresh();

    // The check: the Codex lookup, then "<path> --version". Blocks; call it off the main thread.
    static Status detectStatus(const QString& configuredPath);

signals:
    void statusChanged();

private:
    void setStatus(Status status);

    QPointer<const SettingsStore> m_settings;
    Status m_status = Idle{};
};

} // namespace corvane
