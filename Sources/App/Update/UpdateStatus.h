#pragma once

#include "Update/UpdateManifest.h"

#include <QUrl>
#include <optional>
#include <variant>

namespace corvane {

// A newer build that passed the comparison, with the absolute address of its archive.
struct CorvaneUpdateCandidate {
    CorvaneUpdateManifest manifest{};
    QUrl downloadURL{};
    bool operator==(const CorvaneUpdateCandidate&) const = default;
};

struct CorvaneUpdateDownloadProgress {
    qint64 completedBytes = 0;
    std::optional<qint64> totalBytes{};
    bool operator==(const CorvaneUpdateDownloadProgress&) const = default;
};

// Where the check and the install stand; every view draws from it.
struct CorvaneUpdateStatus {
    struct Available {
        CorvaneUpdateCandidate candidate;
        bool operator==(const Available&) const = default;
    };
    struct Downloading {
        CorvaneUpdateCandidate candidate;
        CorvaneUpdateDownloadProgress progress;
        bool operator==(const Downloading&) const = default;
    };
    struct Preparing {
        CorvaneUpdateCandidate candidate;
        bool operator==(const Preparing&) const = default;
    };
    struct Installing {
        CorvaneUpdateCandidate candidate;
        bool operator==(const Installing&) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct UpToDate {
        bool operator==(const UpToDate&) const = default;
    };

    std::variant<Idle, Available, Downloading, Preparing, Installing, Failed, Checking, UpToDate> value{};
    bool operator==(const CorvaneUpdateStatus&) const = default;

    template <typename T> bool is() const { return std::holds_alternative<T>(value); }
    template <typename T> const T* as() const { return std::get_if<T>(&value); }

    // Downloading, preparing or installing.
    bool isWorking() const { return is<Downloading>() || is<Preparing>() || is<Installing>(); }
    // Checking or working: the views keep their buttons off.
    bool isBusy() const { return is<Checking>() || isWorking(); }
    // The candidate of an available or working status.
    std::optional<CorvaneUpdateCandidate> candidate() const;
};

inline std::optional<CorvaneUpdateCandidate> CorvaneUpdateStatus::candidate() const {
    if (const auto* s = as<Available>())
        return s->candidate;
    if (const auto* s = as<Downloading>())
        return s->candidate;
    if (const auto* s = as<Preparing>())
        return s->candidate;
    if (const auto* s = as<Installing>())
        return s->candidate;
    return std::nullopt;
}

} // namespace corvane
