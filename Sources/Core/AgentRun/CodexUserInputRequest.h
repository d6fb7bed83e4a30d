#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace corvane {

enum class CodexMCPApprovalPersistence { session, always };

QString toString(CodexMCPApprovalPersistence persistence);

// The user's answer to a question or approval of an agent.
struct CodexUserDecision {
    struct ToolAnswers {
        QMap<QString, QStringList> answers; // question id to its answer texts
        bool operator==(const ToolAnswers&) const = default;
    };
    struct MCPToolApproval {
        std::optional<CodexMCPApprovalPersistence> persistence;
        bool operator==(const MCPToolApproval&) const = default;
    };
    struct Accept {
        bool operator==(const Accept&) const = default;
    };
    struct AcceptForSession {
        bool operator==(const AcceptForSession&) const = default;
    };
    struct Decline {
        bool operator==(const Decline&) const = default;
    };
    struct Cancel {
        bool operator==(const Cancel&) const = default;
    };

    using Value = std::variant<ToolAnswers, MCPToolApproval, Accept, AcceptForSession, Decline, Cancel>;
    Value value;

    bool operator==(const CodexUserDecision&) const = default;
};

struct CodexUserDecisionOption {
    QString id;
    QString title;
    CodexUserDecision decision;

    bool operator==(const CodexUserDecisionOption&) const = default;
};

// A question of the agent as it is put to the user.
struct CodexUserInputRequest {
    QString title{};
    QString message{};
    QList<CodexUserDecisionOption> options{};
    std::optional<QString> textInputKey{};
    std::optional<QString> textInputPlaceholder{};
    // The command line a command approval is for, as the agent gave it. The message shows it to the user
    // among other lines the agent wrote (a reason, a description), which may look like anything: a rule
    // that decides by the command reads it here, never out of the message.
    std::optional<QString> command{};

    bool operator==(const CodexUserInputRequest&) const = default;

    // A typed reply filed under the text-input key; nothing when no free text is taken or it is blank.
    std::optional<CodexUserDecision> answersForTextReply(const QString& reply) const;
};

} // namespace corvane
