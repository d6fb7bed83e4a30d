/*
 * Answers questions about a progress update by looking at which alternative its variant holds: the
 * event kind to report, the text to show, whether it is a tool's result, and the key under which
 * it replaces an earlier message. Each function reads only the update it is given and keeps no
 * state.
 */
#include "Vocabulary/ProviderProgressUpdate.h"

namespace corvane {

namespace {

// Merges several lambdas into one visitor: it inherits from each of them, and the
// using-declaration puts their call operators into a single overload set for std::visit.
template <class... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };

using U = ProviderProgressUpdate;
using Kind = BridgeSurfaceEvent::Kind;

} // namespace

BridgeSurfaceEvent::Kind ProviderProgressUpdate::eventKind() const {
    // There is no catch-all handler, so a new alternative in Value does not compile until its kind
    // is chosen here. FileChange and WorkInfo both give workInfo, so code that must tell them
    // apart has to look at the variant.
    return std::visit(Overloaded{
                          [](const U::StreamingResponse&) { return Kind::streamingResponse; },
                          [](const U::AssistantMessage&) { return Kind::assistantMessage; },
                          [](const U::FinalResponse&) { return Kind::finalResponse; },
                          [](const U::WorkInfo&) { return Kind::workInfo; },
                          [](const U::FileChange&) { return Kind::workInfo; },
                          [](const U::StatusUpdate&) { return Kind::statusUpdate; },
                          [](const U::UserActionRequired&) { return Kind::userActionRequired; },
                          [](const U::Error&) { return Kind::error; },
                          [](const U::UsageLimit&) { return Kind::usageLimit; },
                      },
                      value);
}

QString ProviderProgressUpdate::text() const {
    // For a FileChange both lambdas match, and the non-template one wins. The generic one serves
    // the other alternatives and needs each of them to have a text member.
    return std::visit(Overloaded{
                          [](const U::FileChange& change) { return renderFileChangeText(change.summary); },
                          [](const auto& textual) { return textual.text; },
                      },
                      value);
}

bool isToolResult(const ProviderProgressUpdate& update) {
    const auto* work = std::get_if<ProviderProgressUpdate::WorkInfo>(&update.value);
    return work && work->toolResult;
}

// The path is part of the file-change key, so two updates for one file share a key while updates
// for different files do not.
std::optional<QString> progressReplaceKey(const ProviderProgressUpdate& update) {
    if (std::holds_alternative<U::StreamingResponse>(update.value))
        return QString::fromLatin1(surfacekeys::providerProgress);
    if (std::holds_alternative<U::StatusUpdate>(update.value))
        return QString::fromLatin1(surfacekeys::statusUpdate);
    if (const auto* change = std::get_if<U::FileChange>(&update.value))
        return QString::fromLatin1(surfacekeys::fileChangePrefix) + change->summary.path;
    return std::nullopt;
}

} // namespace corvane
