#pragma once

#include "Platform/OneShot.h"
#include "Process/InteractiveScriptRequest.h"
#include "Vocabulary/Conversation.h"
#include "Vocabulary/ProviderProgressUpdate.h"
#include "Vocabulary/WorkProfile.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>
#include <variant>

namespace corvane {

// The small records the runtime keeps its pending interactions in. A record that holds a continuation
// stands for a suspended caller: whoever removes it from its table fulfils the continuation exactly once.

// Where the question that set a chat's pending input was shown, so that the answer can take its place.
struct PendingInputHost {
    std::optional<qint64> telegramMessageID{};
    std::optional<QString> appReplacementKey{};
    std::optional<QString> interactionHostKey{};
    bool operator==(const PendingInputHost&) const = default;
};

// The last prompt run of a conversation, for the retry commands.
struct LastAskContext {
    QString prompt;
    std::optional<QString> replyContext;
    // The approval or sandbox policy stopped its run, and no run of the chat came since.
    bool blocked = false;
    bool operator==(const LastAskContext&) const = default;
};

// A choice that an agent's progress output offered; keyed by the key its buttons carry ("ppi:<key>:<id>").
struct PendingProviderProgressInput {
    QString promptText;
    QHash<QString, QString> optionsByID; // option id -> the text choosing it sends
};

// A running script's text question; at most one per conversation (keyed by chat id).
struct PendingScriptTextInput {
    QString chatID;
    InteractiveScriptRequest request;
    OneShot<InteractiveScriptResponse> continuation;
};

// A running script's choice question; keyed by chat id (typed answers) or by its buttons' key.
struct PendingScriptChoiceInput {
    QString chatID;
    InteractiveScriptRequest request;
    QHash<QString, InteractiveScriptOption> optionsByID;
    OneShot<InteractiveScriptResponse> continuation;
};

// What an automatic retry after a usage limit sends again.
struct RateLimitRecoveryAction {
    struct Prompt {
        QString text;
        std::optional<QString> replyContext;
        bool bypassApprovalsAndSandbox = false;
        std::optional<WorkProfile> workProfile;
        bool operator==(const Prompt&) const = default;
    };
    struct Command {
        QString text;
        bool operator==(const Command&) const = default;
    };
    std::variant<Prompt, Command> value;
    bool operator==(const RateLimitRecoveryAction&) const = default;
};

// An offered recovery after a usage-limit reply; `id` (8 lower-case characters) is carried by the buttons
// "limit:remind:<id>", "limit:retry:<id>" and "limit:dismiss:<id>".
struct PendingRateLimitRecovery {
    QString id;
    // Where the limited prompt came from: the front its re-sent prompt answers on.
    Conversation conversation;
    QDateTime fireDate;
    std::optional<RateLimitRecoveryAction> action;
    bool operator==(const PendingRateLimitRecovery&) const = default;
};

} // namespace corvane
