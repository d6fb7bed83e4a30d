#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace corvane {

enum class InteractiveScriptInputKind { confirm, select, text };

QString toString(InteractiveScriptInputKind kind);
std::optional<InteractiveScriptInputKind> parseInteractiveScriptInputKind(const QString& raw);

struct InteractiveScriptOption {
    QString id;    // what the script receives
    QString label; // what the user sees
    std::optional<QString> detail;

    bool operator==(const InteractiveScriptOption&) const = default;
};

// A question a running script asks.
struct InteractiveScriptRequest {
    QString id;
    InteractiveScriptInputKind kind = InteractiveScriptInputKind::text;
    QString title;
    QString message;
    std::optional<QString> placeholder;
    QList<InteractiveScriptOption> options;

    bool operator==(const InteractiveScriptRequest&) const = default;
};

// The user's answer: a chosen option, a typed text, or a cancellation.
struct InteractiveScriptChoice {
    QString id;
    QString label;
    bool operator==(const InteractiveScriptChoice&) const = default;
};
struct InteractiveScriptText {
    QString text;
    bool operator==(const InteractiveScriptText&) const = default;
};
struct InteractiveScriptCancel {
    bool operator==(const InteractiveScriptCancel&) const = default;
};
using InteractiveScriptResponse =
    std::variant<InteractiveScriptChoice, InteractiveScriptText, InteractiveScriptCancel>;

} // namespace corvane
