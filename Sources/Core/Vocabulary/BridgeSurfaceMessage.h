#pragma once

#include "Vocabulary/BridgeFileChangeSummary.h"
#include "Vocabulary/BridgeLocalizedText.h"
#include "Vocabulary/BridgeSurfaceAttachment.h"
#include "Vocabulary/BridgeSurfaceKeyboard.h"
#include "Vocabulary/ProviderProgressSurfaceTrace.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// The content of a surface event and of every command answer, independent of the front that shows it.
struct BridgeSurfaceMessage {
    QString text{}; // plain text; also the English fallback of localizedText
    std::optional<BridgeLocalizedText> localizedText{};
    std::optional<QString> replyContext{};
    // Sent as separate text-only messages after this one, in order.
    QStringList followUpTexts{};
    std::optional<BridgeSurfaceKeyboard> keyboard{};
    QList<BridgeSurfaceAttachment> attachments{};
    std::optional<BridgeFileChangeSummary> fileChange{};
    std::optional<ProviderProgressSurfaceTrace> providerTrace{};
    std::optional<QString> providerTraceID{};
    std::optional<QString> mlFamily{};
    std::optional<QString> workProfileID{};
    // The agent whose run said this, by the name the fronts give it; none for the bridge's own texts.
    std::optional<QString> agentName{};
    std::optional<qint32> processExitCode{};
    // The message tells a usage limit that an agent or its endpoint reported (a run that ended at its
    // limit, the offer to recover from one): set where the limit is known, never read from the words of
    // an answer, which may speak of limits and is still an answer.
    bool tellsUsageLimit = false;
    // The chat's live run whose reply this is: it takes the place of what that run said, not of another
    // run's words, however alike. None for a message that is no run's reply.
    std::optional<quint64> liveRun{};

    bool operator==(const BridgeSurfaceMessage&) const = default;
};

} // namespace corvane
