#pragma once

#include "BuildData/XcodeBuildDataRemovalResult.h"
#include "BuildData/XcodeBuildDataScanReport.h"
#include "Commands/BridgeFeature.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace corvane {

// "/clean_build_data": scans the registered projects for Xcode build data, offers to delete what it found
// with a Delete / Cancel keyboard, and deletes exactly the reviewed report when Delete is pressed. Each
// conversation has at most one offer waiting, in memory only; a button whose key matches no waiting offer
// of its conversation (used, replaced, or from before a restart) answers as expired.
class BuildDataCleanupFeature : public BridgeFeature {
public:
    using Scan = std::function<QCoro::Task<XcodeBuildDataScanReport>(QList<XcodeBuildDataProjectReference>)>;
    using Remove = std::function<QCoro::Task<XcodeBuildDataRemovalResult>(XcodeBuildDataScanReport)>;

    // Both run off the main thread; the handlers wait for them without blocking the event loop.
    BuildDataCleanupFeature(Scan scan, Remove remove);

    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;

    static QString reportText(const QList<XcodeBuildDataArtifact>& artifacts,
                              const QList<XcodeBuildDataScanIssue>& issues);
    static QString removalText(const QList<XcodeBuildDataArtifact>& removed,
                               const QList<XcodeBuildDataRemovalFailure>& failures);

private:
    struct PendingCleanup {
        QString key;
        XcodeBuildDataScanReport report;
    };

    static void sectionLine(XcodeBuildDataArtifactKind kind, const QString& title,
                            const QList<XcodeBuildDataArtifact>& artifacts, QStringList& lines);
    // Removes and returns the conversation's offer when its key is `key`; a newer offer stays.
    std::optional<PendingCleanup> takePendingCleanup(const QString& key, const QString& conversationID);

    Scan m_scan;
    Remove m_remove;
    QHash<QString, PendingCleanup> m_pendingByConversation;
};

} // namespace corvane
