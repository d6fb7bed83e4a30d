#pragma once

#include <QList>
#include <QString>
#include <expected>
#include <optional>

namespace corvane {

// A fixed instruction set that shapes how the agent approaches a request. Seven are built in; users
// cannot add more. A profile lives only inside the prompt.
struct WorkProfile {
    QString id{};
    QString title{};      // Korean in the built-in set
    QString shortTitle{}; // English
    QString summary{};
    QString instructions{}; // empty for the default profile

    bool operator==(const WorkProfile&) const = default;

    // The built-in profiles in display order; the first is the default.
    static const QList<WorkProfile>& all();
    static const WorkProfile& defaultProfile();

    // The profile with exactly this id; the default profile when none is given or none matches.
    static WorkProfile withID(const std::optional<QString>& id);
    static std::optional<WorkProfile> withExactID(const QString& id);
    // A user's typed choice, compared case-insensitively with id, title and short title (no partial match).
    static std::optional<WorkProfile> matching(const QString& typed);

    // The block the prompt gets for this profile; none for a profile without instructions.
    std::optional<QString> promptBlock() const;
};

// The file holding the selected profile's id in the application data directory.
inline constexpr auto selectedWorkProfileFileName = "bridge.selectedWorkProfile.txt";

// The stored selection, trimmed; none when there is no file or it holds only blanks.
std::optional<QString> loadSelectedWorkProfileID();
// Stores the id of the profile that `id` selects (the default profile's for an unknown id) and returns
// that profile, or why the file could not be written.
std::expected<WorkProfile, QString> saveSelectedWorkProfile(const QString& id);

} // namespace corvane
