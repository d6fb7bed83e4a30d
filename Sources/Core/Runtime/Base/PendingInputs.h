#pragma once

#include "Runtime/Base/RuntimeRecords.h"
#include "Vocabulary/PendingInput.h"

#include <QHash>
#include <QString>
#include <optional>

namespace corvane {

// What each conversation waits for next from a command dialogue, and where that question was shown.
// Keyed by chat id text ("__app_surface__" and "__cli_surface__" for the two local fronts). Memory only.
class PendingInputs {
public:
    std::optional<PendingInput> input(const QString& chatID) const;
    std::optional<PendingInputHost> host(const QString& chatID) const;

    // Replaces any earlier input and drops the conversation's host: it belonged to the earlier question.
    void set(const QString& chatID, PendingInput input);
    void setHost(const QString& chatID, PendingInputHost host);
    // Removes the input and its host; returns the input.
    std::optional<PendingInput> take(const QString& chatID);

private:
    QHash<QString, PendingInput> m_inputs;
    QHash<QString, PendingInputHost> m_hosts;
};

} // namespace corvane
