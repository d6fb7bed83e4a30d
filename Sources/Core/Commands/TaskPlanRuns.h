#pragma once

#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace corvane {

// The plans a turn loop is driving in this process. A plan file is driven by one loop at a time: a
// second one would send the agent the same task twice and race it over the file. Main thread only.
class TaskPlanRuns {
public:
    // Held for the length of a loop; the plan is free again when it goes.
    class Claim {
    public:
        Claim(std::shared_ptr<QSet<QString>> driven, QString key);
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&&) = delete;
        Claim(const Claim&) = delete;
        ~Claim();

    private:
        std::shared_ptr<QSet<QString>> m_driven;
        QString m_key;
    };

    // None while another loop drives the plan (the same file by any path to it).
    std::optional<Claim> claim(const QString& planFile);

private:
    std::shared_ptr<QSet<QString>> m_driven = std::make_shared<QSet<QString>>();
};

} // namespace corvane
