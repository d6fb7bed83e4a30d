#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace corvane {

// The View menu's zoom commands and what each does to the stored conversation scale.
enum class ViewScaleCommand { increase, decrease, reset };

QString toString(ViewScaleCommand command);
std::optional<ViewScaleCommand> parseViewScaleCommand(const QString& raw);

// increase and decrease step by 0.06 within 0.82 to 1.24; reset gives 1.0.
double appliedViewScale(double stored, ViewScaleCommand command);

class SettingsStore;

// The process's channel for zoom commands: a menu posts the command's text, which is mapped back (any
// other text is ignored) and applied once to the stored scale that every window's page follows. Applying
// it per window would step the one shared setting once for each open window.
class ViewScaleCommands : public QObject {
    Q_OBJECT
public:
    explicit ViewScaleCommands(SettingsStore& settings, QObject* parent = nullptr);
    void post(const QString& command);

signals:
    // The stored scale after a command changed it.
    void scaleChanged(double scale);

private:
    SettingsStore& m_settings;
};

} // namespace corvane
