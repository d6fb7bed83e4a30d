/*
 * Builds a BridgeConfig snapshot from the settings store and the current selections, and answers
 * questions about it. loadBridgeConfig settles the agent and model provider first, then reads the
 * values that depend on them. Values that cannot be used are handled by kind: a bad polling
 * interval falls back to the default, while a bad user id shuts everyone out. Such problems are
 * logged once per distinct text.
 */
#include "Vocabulary/BridgeConfig.h"

#include "Vocabulary/VocabularySettings.h"

#include "Platform/Logging.h"
#include "Platform/SettingsStore.h"

#include <QMutex>
#include <QSet>
#include <cmath>

namespace corvane {

namespace {

// The snapshot is rebuilt on every polling pass; say each distinct problem once, not every few seconds.
void warnOnce(const QString& warning) {
    static QMutex mutex;
    static QSet<QString> said;
    // The lock covers both the lookup and the insert, so two threads with the same warning cannot
    // both log it.
    QMutexLocker lock(&mutex);
    if (said.contains(warning))
        return;
    said.insert(warning);
    qCWarning(lcSettings).noquote() << warning;
}

// An empty id has two meanings, told apart by the flag: no restriction when invalid is false,
// nobody allowed when it is true.
struct ParsedUserID {
    std::optional<qint64> id;
    bool invalid = false;
};

// A signed decimal with an optional sign and nothing else: QString::toLongLong would also take hex-like
// or space-padded forms the setting never promises.
// A value of another JSON type is as unreadable as a bad text: it must not lift the restriction either.
ParsedUserID parseAllowedUserID(const std::optional<QJsonValue>& stored) {
    if (!stored || stored->isNull())
        return {};
    // The question mark stands in for a value of another JSON type; it fails the digit test below
    // and so takes the same path as a bad text.
    const QString text = stored->isString() ? stored->toString().trimmed() : QStringLiteral("?");
    if (text.isEmpty())
        return {};
    qsizetype digitsStart = (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')) ? 1 : 0;
    // A lone sign has size 1 and digitsStart 1, so it is refused before the loop runs.
    bool digitsOnly = text.size() > digitsStart;
    for (qsizetype i = digitsStart; i < text.size() && digitsOnly; ++i)
        digitsOnly = text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
    bool ok = false;
    // Digits alone are not enough: 9223372036854775808 passes the loop but overflows qint64, which
    // leaves ok false.
    const qint64 value = digitsOnly ? text.toLongLong(&ok, 10) : 0;
    if (!ok) {
        warnOnce(QStringLiteral("%1 is set but is not a signed 64-bit decimal user id; "
                                "no Telegram user is allowed until it is fixed")
                     .arg(VocabularySettings::telegramAllowedUserID.name()));
        return {std::nullopt, true};
    }
    return {value, false};
}

double readPollingInterval(const SettingsStore& settings) {
    const auto stored = VocabularySettings::telegramPollingIntervalSeconds.stored(settings);
    if (!stored)
        return defaultPollingIntervalSeconds;
    // The finite test is needed for NaN, which compares false with everything and would pass both
    // range checks. Zero is refused, and the maximum itself is accepted.
    if (!std::isfinite(*stored) || *stored <= 0.0 || *stored > maxPollingIntervalSeconds) {
        warnOnce(QStringLiteral("%1 %2 is not within (0, %3]; using %4 seconds")
                     .arg(VocabularySettings::telegramPollingIntervalSeconds.name(), QString::number(*stored),
                          QString::number(maxPollingIntervalSeconds),
                          QString::number(defaultPollingIntervalSeconds)));
        return defaultPollingIntervalSeconds;
    }
    return *stored;
}

} // namespace

QString BridgeConfig::normalizedBotUsername() const {
    QString name = botUsername.trimmed();
    // Removes one leading @ only, so "@my_bot" becomes "my_bot"; a name that ends up empty gives
    // the placeholder.
    if (name.startsWith(QLatin1Char('@')))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("your_bot_username") : name;
}

bool BridgeConfig::hasChatID() const {
    return !chatID.trimmed().isEmpty();
}

bool BridgeConfig::hasBotToken() const {
    return !botToken.trimmed().isEmpty();
}

bool BridgeConfig::allowsUser(std::optional<qint64> senderID) const {
    // Must come before the next test: an invalid setting also leaves allowedUserID empty, which
    // would otherwise let everyone in.
    if (allowedUserIDInvalid)
        return false;
    if (!allowedUserID)
        return true;
    // With a restriction set, a message without a sender is refused.
    return senderID && *senderID == *allowedUserID;
}

QString configuredModel(const SettingsStore& settings, AgentProvider agent, ModelProvider modelProvider) {
    return settings.stringOrEmpty(defaultModelDefaultsKey(agent, modelProvider));
}

bool skipGitRepoCheckSetting(const SettingsStore& settings, AgentProvider agent) {
    switch (agent) {
    case AgentProvider::codex:
        return VocabularySettings::codexSkipGitRepoCheck.read(settings);
    case AgentProvider::claude:
        return VocabularySettings::claudeSkipGitRepoCheck.read(settings);
    case AgentProvider::antigravity:
    case AgentProvider::localLLM:
        break;
    }
    // Agents without such a setting report false.
    return false;
}

BridgeConfig loadBridgeConfig(const SettingsStore& settings, const BridgeSelections& selections,
                              std::optional<AgentProvider> provider) {
    BridgeConfig config;
    // Set before the model and the repository check are read, since both depend on the agent. An
    // explicit provider replaces only the agent; the model provider still comes from the
    // selections, so the model is looked up for that mixed pair.
    config.provider = provider.value_or(selections.provider);
    config.modelProvider = selections.modelProvider;
    config.customProviderID = selections.customProviderID;
    config.botToken = VocabularySettings::telegramBotToken.read(settings);
    config.botUsername = VocabularySettings::telegramBotUsername.read(settings);
    config.chatID = VocabularySettings::telegramChatID.read(settings);
    const ParsedUserID user = parseAllowedUserID(VocabularySettings::telegramAllowedUserID.stored(settings));
    config.allowedUserID = user.id;
    config.allowedUserIDInvalid = user.invalid;
    config.pollingInterval = readPollingInterval(settings);
    config.model = configuredModel(settings, config.provider, config.modelProvider);
    config.codexReasoningEffort = VocabularySettings::codexReasoningEffort.read(settings);
    // A saved text that does not parse as a sandbox mode gives way to the selected one.
    config.sandbox = parseCodexSandboxMode(VocabularySettings::codexDefaultSandbox.read(settings))
                         .value_or(selections.sandbox);
    config.claudeEffort = VocabularySettings::claudeEffort.read(settings);
    config.claudePermissionMode = VocabularySettings::claudePermissionMode.read(settings);
    config.defaultWorkspace = VocabularySettings::codexDefaultWorkspace.read(settings);
    config.skipGitRepoCheck = skipGitRepoCheckSetting(settings, config.provider);
    config.allowShellCommand = VocabularySettings::codexAllowShellRunCommand.read(settings);
    return config;
}

} // namespace corvane
