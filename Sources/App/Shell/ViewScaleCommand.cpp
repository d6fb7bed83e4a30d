/*
 * Maps the zoom commands to and from their text and works out the scale each one leads to. Posting
 * a command runs the whole path: the text is parsed, the stored scale read, the next one computed
 * and written back, and then the signal carries it to the listeners.
 */
#include "Shell/ViewScaleCommand.h"

#include "Platform/EnumTexts.h"
#include "Shell/ShellSettings.h"

#include <cmath>

namespace corvane {
namespace {

constexpr EnumTexts<ViewScaleCommand, 3> texts{{{
    {ViewScaleCommand::increase, "increase"},
    {ViewScaleCommand::decrease, "decrease"},
    {ViewScaleCommand::reset, "reset"},
}}};

constexpr double step = 0.06;
constexpr double smallest = 0.82;
constexpr double largest = 1.24;

} // namespace

QString toString(ViewScaleCommand command) {
    return texts.text(command);
}

std::optional<ViewScaleCommand> parseViewScaleCommand(const QString& raw) {
    return texts.parse(raw);
}

double appliedViewScale(double stored, ViewScaleCommand command) {
    if (command == ViewScaleCommand::reset)
        return 1.0;
    // From 1.18 an increase gives 1.24, the upper limit; another gives 1.30, which is cut back to
    // 1.24.
    double scale = command == ViewScaleCommand::increase ? stored + step : stored - step;
    // Steps of 0.06 from 1.0 collect binary rounding (1.0 + 3 × 0.06 is not 1.18): keep two decimals.
    scale = std::round(scale * 100) / 100;
    // Written as a negation so that a stored NaN, which fails every comparison, also ends up at
    // the smallest scale.
    if (!(scale > smallest))
        return smallest;
    return scale > largest ? largest : scale;
}

ViewScaleCommands::ViewScaleCommands(SettingsStore& settings, QObject* parent)
    : QObject(parent), m_settings(settings) {}

void ViewScaleCommands::post(const QString& command) {
    const auto parsed = parseViewScaleCommand(command);
    if (!parsed)
        return;
    const double scale = appliedViewScale(ShellSettings::viewScale.read(m_settings), *parsed);
    (void)ShellSettings::viewScale.write(m_settings, scale);
    // Emitted for each recognised command, even when the scale was already at its limit and stays
    // the same.
    emit scaleChanged(scale);
}

} // namespace corvane
