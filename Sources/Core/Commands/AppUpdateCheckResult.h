#pragma once

#include <QString>
#include <optional>
#include <variant>

namespace corvane {

// What the newest known build of the application is, as far as an update check could tell.
struct CorvaneAppUpdateInfo {
    std::optional<QString> version{};
    QString build{};
    std::optional<QString> builtAt{};
    std::optional<QString> size{};
    bool operator==(const CorvaneAppUpdateInfo&) const = default;
};

// The answer of an application update check.
struct CorvaneAppUpdateCheckResult {
    struct Unavailable {
        QString reason;
        bool operator==(const Unavailable&) const = default;
    };
    struct UpToDate {
        std::optional<CorvaneAppUpdateInfo> newest;
        bool operator==(const UpToDate&) const = default;
    };
    struct Available {
        CorvaneAppUpdateInfo info;
        bool operator==(const Available&) const = default;
    };
    struct Failed {
        QString reason;
        bool operator==(const Failed&) const = default;
    };

    std::variant<Unavailable, UpToDate, Available, Failed> value;
    bool operator==(const CorvaneAppUpdateCheckResult&) const = default;
};

} // namespace corvane
