#pragma once

#include "Vocabulary/BridgeSurfaceEvent.h"

#include <QString>

namespace corvane {

class LiveResponseMessages;

// What a Telegram chat gets of one progress event: streamed text, the final text, status lines and keyed
// updates share the chat's one live message; an agent's message is held back until something shown
// follows it (or for the run's reply, which takes its place); a question or a usage-limit notice comes as
// a message of its own after the changed-files summary, with the live message moved below it, unless the
// agent reported its text as its own words and only a classifier made it a notice, when it is held as an
// agent's message is; file changes wait for the summary. Everything goes to the live message of `run`
// (0: the chat's newest run). Starts its tasks and returns at once.
void deliverProviderProgressToTelegram(LiveResponseMessages& live, const BridgeSurfaceEvent& event,
                                       BridgeSurfaceEvent::Kind reportedKind, const QString& chatID,
                                       const QString& token, quint64 run = 0);

// An assistant message is shown on its own unless the agent reported it as work information, a status
// line or an error and only the classifier made it an assistant message.
bool shouldFinalizeAssistantMessage(const BridgeSurfaceEvent& event, BridgeSurfaceEvent::Kind reportedKind);

} // namespace corvane
