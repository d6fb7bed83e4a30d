#pragma once

#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

// One unit of output (or an echo of input) that every front shows in its own way.
struct BridgeSurfaceEvent {
    enum class Origin { app, telegram, discord, automation, script, provider };

    enum class Kind {
        command,
        promptSubmitted,
        slashCommandSubmitted,
        assistantMessage,
        finalResponse,
        streamingResponse,
        workInfo,
        statusUpdate,
        usageSummary,
        userActionRequired,
        error,
        usageLimit,
        generic,
    };

    // `append` adds a new entry; `replace` shows the event in place of the earlier one with the same key.
    struct Presentation {
        std::optional<QString> replaceKey{}; // none means append

        static Presentation append() { return {}; }
        static Presentation replace(const QString& key) { return {key}; }
        bool isAppend() const { return !replaceKey.has_value(); }

        bool operator==(const Presentation&) const = default;
    };

    // Present only on working-state events: show (true) or stop showing (false) that work is in progress.
    struct Control {
        bool working = false;

        bool operator==(const Control&) const = default;
    };

    QUuid id{};
    Origin origin = Origin::app;
    Kind kind = Kind::generic;
    // On provider progress: the kind as the agent reported it, before the classifier re-resolved it.
    std::optional<Kind> originalKind{};
    BridgeSurfaceMessage message{};
    Presentation presentation{};
    std::optional<Control> control{};

    bool operator==(const BridgeSurfaceEvent&) const = default;
};

QString toString(BridgeSurfaceEvent::Origin origin);
std::optional<BridgeSurfaceEvent::Origin> parseBridgeSurfaceEventOrigin(const QString& raw);
QString toString(BridgeSurfaceEvent::Kind kind);
std::optional<BridgeSurfaceEvent::Kind> parseBridgeSurfaceEventKind(const QString& raw);

// Presentation keys shared by the producers and the fronts.
namespace surfacekeys {
inline constexpr auto providerProgress = "provider-progress";
inline constexpr auto statusUpdate = "status-update";
inline constexpr auto fileChangePrefix = "file-change:";
inline constexpr auto usageSummary = "usage-summary";
inline constexpr auto interactionPrefix = "interaction:";
} // namespace surfacekeys

} // namespace corvane
