/*
 * Runs the build data cleanup as a conversation in two steps. The command collects the registered
 * projects, has them scanned, and stores the report under a fresh key that both buttons carry. A
 * press takes that stored report out again and either hands it to the removal or drops it.
 * m_pendingByConversation is the only link between the steps, so a button works only while its key
 * is the one stored for its conversation. Scan and removal are injected functions that the
 * handlers await.
 */
#include "Commands/BuildDataCleanupFeature.h"

#include "BuildData/BuildDataPath.h"
#include "BuildData/FormattedByteCount.h"
#include "BuildData/XcodeBuildDataCleaner.h"
#include "Commands/FeatureOutputs.h"
#include "Projects/RemoteProjectStore.h"

#include <QUuid>
#include <utility>

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;

// Each prefix is 18 bytes and the key behind it is a 36-character UUID, which makes 54 bytes and
// stays within Telegram's limit of 64 for callback data. A longer prefix has 10 bytes to spare.
const QString removePrefix = QStringLiteral("build-data:remove:");
const QString cancelPrefix = QStringLiteral("build-data:cancel:");

// "1 item", "0 items", "2 items".
QString counted(qsizetype count, const QString& word) {
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

// An empty list gives 0.
qint64 totalBytes(const QList<XcodeBuildDataArtifact>& artifacts) {
    qint64 total = 0;
    for (const auto& artifact : artifacts)
        total += artifact.byteCount;
    return total;
}

QString unscannedLine(qsizetype issues) {
    return counted(issues, QStringLiteral("project path")) + QStringLiteral(" could not be scanned.");
}

BridgeCommandOutput appended(const QString& text) {
    return commandOutput(plainMessage(text), {}, std::nullopt, Presentation::append);
}

BridgeCommandOutput edited(const QString& text, const QString& toast) {
    return commandOutput(plainMessage(text), {}, toast, Presentation::edit);
}

} // namespace

BuildDataCleanupFeature::BuildDataCleanupFeature(Scan scan, Remove remove)
    : m_scan(std::move(scan)), m_remove(std::move(remove)) {}

bool BuildDataCleanupFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::CleanBuildData>(command.value);
}

bool BuildDataCleanupFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::BuildDataCleanupRemove>(action.value) ||
           std::holds_alternative<CallbackAction::BuildDataCleanupCancel>(action.value);
}

// Builds the text the user decides on. With two DerivedData items and one project item, the
// summary says "3 items", followed by a line for each of these two kinds and none for archives.
// Scan issues add a paragraph of their own, so an incomplete scan can be recognized before
// anything is deleted.
QString BuildDataCleanupFeature::reportText(const QList<XcodeBuildDataArtifact>& artifacts,
                                            const QList<XcodeBuildDataScanIssue>& issues) {
    QStringList lines{QStringLiteral("Clean build data"), QString()};
    lines.append(QStringLiteral("Found ") + formattedByteCount(totalBytes(artifacts)) +
                 QStringLiteral(" across ") + counted(artifacts.size(), QStringLiteral("item")) +
                 QStringLiteral(", linked to ") +
                 counted(XcodeBuildDataCleaner::linkedProjectIDs(artifacts).size(),
                         QStringLiteral("registered project")) +
                 QLatin1Char('.'));
    sectionLine(XcodeBuildDataArtifactKind::derivedData, QStringLiteral("DerivedData"), artifacts, lines);
    sectionLine(XcodeBuildDataArtifactKind::archive, QStringLiteral("Archives"), artifacts, lines);
    sectionLine(XcodeBuildDataArtifactKind::project, QStringLiteral("Project build/export data"), artifacts,
                lines);
    if (!issues.isEmpty()) {
        lines.append(QString());
        lines.append(unscannedLine(issues.size()));
    }
    lines.append(QString());
    lines.append(QStringLiteral(
        "Only artifacts linked to registered Corvane projects are included. This permanently deletes them. "
        "Xcode can regenerate DerivedData, but archives cannot be recreated automatically."));
    return lines.join(QLatin1Char('\n'));
}

void BuildDataCleanupFeature::sectionLine(XcodeBuildDataArtifactKind kind, const QString& title,
                                          const QList<XcodeBuildDataArtifact>& artifacts,
                                          QStringList& lines) {
    QList<XcodeBuildDataArtifact> ofKind;
    for (const auto& artifact : artifacts)
        if (artifact.kind == kind)
            ofKind.append(artifact);
    // A kind without artifacts gets no line at all, not one with a zero.
    if (ofKind.isEmpty())
        return;
    lines.append(title + QStringLiteral(": ") + counted(ofKind.size(), QStringLiteral("item")) +
                 QStringLiteral(", ") + formattedByteCount(totalBytes(ofKind)));
}

// Counts the size of the removed artifacts only. Three removed and one failed read as "across 3
// items." and then "1 item could not be removed."
QString BuildDataCleanupFeature::removalText(const QList<XcodeBuildDataArtifact>& removed,
                                             const QList<XcodeBuildDataRemovalFailure>& failures) {
    QStringList lines{QStringLiteral("Build data cleanup complete."),
                      QStringLiteral("Removed ") + formattedByteCount(totalBytes(removed)) +
                          QStringLiteral(" across ") + counted(removed.size(), QStringLiteral("item")) +
                          QLatin1Char('.')};
    if (!failures.isEmpty())
        lines.append(counted(failures.size(), QStringLiteral("item")) +
                     QStringLiteral(" could not be removed."));
    return lines.join(QLatin1Char('\n'));
}

std::optional<BuildDataCleanupFeature::PendingCleanup>
BuildDataCleanupFeature::takePendingCleanup(const QString& key, const QString& conversationID) {
    const auto found = m_pendingByConversation.find(conversationID);
    // The key is checked as well as the conversation: if offer A was replaced by B, a press on A's
    // button finds B's key, gets nothing, and leaves B waiting.
    if (found == m_pendingByConversation.end() || found->key != key)
        return std::nullopt;
    // Moved out first, because erase() destroys the entry and invalidates the iterator.
    PendingCleanup pending = std::move(*found);
    m_pendingByConversation.erase(found);
    return pending;
}

QCoro::Task<CommandResult> BuildDataCleanupFeature::handle(TelegramBridgeCommand command,
                                                           const CommandContext& context) {
    if (!canHandle(command))
        co_return std::optional<BridgeCommandOutput>();
    // A copy owned by the coroutine, since it is needed again after the scan has suspended and
    // context is only a reference.
    const QString conversationID = context.conversationID;
    QList<XcodeBuildDataProjectReference> references;
    // A missing store ends up like an empty one: no references, and the answer about registering a
    // project.
    if (context.stores.projectStore)
        for (const auto& project : context.stores.projectStore->projects())
            references.append({project.id, project.name, normalizedBuildDataPath(project.path)});
    if (references.isEmpty()) {
        // Withdraws an earlier offer too, so its buttons answer as expired from here on.
        m_pendingByConversation.remove(conversationID);
        co_return appended(
            QStringLiteral("No registered projects. Add a project, then run /clean_build_data again."));
    }

    // An earlier offer of this conversation stays in place while the scan is awaited; it is
    // withdrawn or replaced only once the result is known.
    auto scanning = m_scan(std::move(references));
    const XcodeBuildDataScanReport report = co_await std::move(scanning);
    if (report.artifacts.isEmpty()) {
        m_pendingByConversation.remove(conversationID);
        QString text =
            QStringLiteral("Build data is already clean. No linked DerivedData, archives, or project "
                           "build artifacts were found.");
        // Finding nothing may also mean that some paths could not be read, so the issues are told
        // here as well.
        if (!report.issues.isEmpty())
            text += QStringLiteral("\n\n") + unscannedLine(report.issues.size());
        co_return appended(text);
    }

    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    BridgeSurfaceMessage message = plainMessage(reportText(report.artifacts, report.issues));
    message.keyboard = BridgeSurfaceKeyboard{
        {{BridgeSurfaceButton{QStringLiteral("Delete ") + formattedByteCount(totalBytes(report.artifacts)),
                              removePrefix + key, BridgeSurfaceButton::Role::destructive, std::nullopt},
          BridgeSurfaceButton{QStringLiteral("Cancel"), cancelPrefix + key, BridgeSurfaceButton::Role::cancel,
                              std::nullopt}}}};
    // insert() overwrites the conversation's former entry, which is what retires the buttons of an
    // older report. The stored report is the same one the text and the Delete label were made
    // from.
    m_pendingByConversation.insert(conversationID, PendingCleanup{key, report});
    co_return commandOutput(std::move(message), {}, std::nullopt, Presentation::append);
}

QCoro::Task<CommandResult> BuildDataCleanupFeature::handle(CallbackAction action,
                                                           const CommandContext& context) {
    const auto* remove = std::get_if<CallbackAction::BuildDataCleanupRemove>(&action.value);
    const auto* cancel = std::get_if<CallbackAction::BuildDataCleanupCancel>(&action.value);
    // From here on exactly one of the two pointers is set, which the choice of key below relies
    // on.
    if (!remove && !cancel)
        co_return std::optional<BridgeCommandOutput>();
    // Taken out before the removal starts, so a second press during or after it finds nothing.
    auto pending = takePendingCleanup(remove ? remove->key : cancel->key, context.conversationID);
    if (!pending)
        co_return edited(QStringLiteral("This cleanup request expired. Run /clean_build_data again."),
                         QStringLiteral("Request expired."));
    // The offer is already out of the hash, so canceling needs no more than an answer.
    if (cancel)
        co_return edited(QStringLiteral("Build data cleanup canceled."), QStringLiteral("Canceled."));

    // The stored report is handed over without a new scan. Because the offer is gone by now, items
    // that fail to be removed need a fresh /clean_build_data, not a second press.
    auto removing = m_remove(std::move(pending->report));
    const XcodeBuildDataRemovalResult result = co_await std::move(removing);
    co_return edited(removalText(result.removedArtifacts, result.failures),
                     QStringLiteral("Build data cleaned."));
}

} // namespace corvane
