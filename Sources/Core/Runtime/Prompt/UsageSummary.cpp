/*
 * Wraps a usage snapshot in a provider event with a fresh id: contextEstimateText words it, and
 * the fixed surface key lets the next summary take its place.
 */
#include "Runtime/Prompt/UsageSummary.h"

#include "Vocabulary/LastUsageSnapshot.h"

namespace corvane {

BridgeSurfaceEvent usageSummaryEvent(const LastUsageSnapshot& snapshot) {
    BridgeSurfaceEvent event;
    event.id = QUuid::createUuid();
    event.origin = BridgeSurfaceEvent::Origin::provider;
    event.kind = BridgeSurfaceEvent::Kind::usageSummary;
    event.message.text = contextEstimateText(snapshot);
    event.presentation =
        BridgeSurfaceEvent::Presentation::replace(QString::fromLatin1(surfacekeys::usageSummary));
    return event;
}

} // namespace corvane
