/*
 * Keeps two maps under the same chat id, one for the awaited input and one for its host; because a
 * new input clears the host, setHost has to follow set for the same question.
 */
#include "Runtime/Base/PendingInputs.h"

namespace corvane {

std::optional<PendingInput> PendingInputs::input(const QString& chatID) const {
    const auto found = m_inputs.constFind(chatID);
    if (found == m_inputs.cend())
        return std::nullopt;
    return *found;
}

std::optional<PendingInputHost> PendingInputs::host(const QString& chatID) const {
    const auto found = m_hosts.constFind(chatID);
    if (found == m_hosts.cend())
        return std::nullopt;
    return *found;
}

void PendingInputs::set(const QString& chatID, PendingInput input) {
    m_inputs.insert(chatID, std::move(input));
    m_hosts.remove(chatID);
}

void PendingInputs::setHost(const QString& chatID, PendingInputHost host) {
    m_hosts.insert(chatID, std::move(host));
}

std::optional<PendingInput> PendingInputs::take(const QString& chatID) {
    // The host goes even when no input is found, so a caller that needs it reads host() before
    // take().
    m_hosts.remove(chatID);
    const auto found = m_inputs.find(chatID);
    if (found == m_inputs.end())
        return std::nullopt;
    PendingInput input = *found;
    m_inputs.erase(found);
    return input;
}

} // namespace corvane
