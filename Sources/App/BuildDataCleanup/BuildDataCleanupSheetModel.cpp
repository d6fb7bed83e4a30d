/*
 * Keeps the state behind the cleanup sheet and derives from it what is shown and which buttons
 * work. A scan fills the report, the report feeds the rows, totals and texts, and a confirmed
 * removal of that report fills the removal result, which then takes over the display. Scan and
 * removal are coroutines that set their flag, announce it, wait for a detached run and then store
 * the outcome. Closing is final: once closed, the model starts no further scan.
 */
#include "BuildDataCleanup/BuildDataCleanupSheetModel.h"

#include "BuildData/BuildDataPath.h"
#include "BuildData/FormattedByteCount.h"
#include "BuildData/XcodeBuildDataCleaner.h"
#include "Localization/LocalizedText.h"

#include <QPointer>

namespace corvane {

namespace {

QString appText(const QString& key, const QStringList& arguments = {}) {
    return localizedText(key, QStringLiteral("App"), arguments);
}

// Adds each item once, however many projects link to it, so the total can be smaller than the sum
// of the project rows. It is zero for an empty list.
qint64 sumOfBytes(const QList<XcodeBuildDataArtifact>& artifacts) {
    qint64 total = 0;
    for (const auto& artifact : artifacts)
        total += artifact.byteCount;
    return total;
}

// Every run builds its own cleaner; the sheet shares none with the chat command.
XcodeBuildDataCleaner freshCleaner() {
    return XcodeBuildDataCleaner(XcodeBuildDataCleaner::currentUserHomeDirectory());
}

} // namespace

BuildDataCleanupSheetModel::BuildDataCleanupSheetModel(QList<RemoteProject> projects, QObject* parent)
    : QObject(parent), m_projects(std::move(projects)) {}

BuildDataCleanupSheetModel::~BuildDataCleanupSheetModel() {
    m_scanCancel.cancel();
}

// The order decides, since several conditions can hold together: a rescan keeps the old report,
// and a removal leaves the report in place beside its result.
BuildDataCleanupSheetModel::Content BuildDataCleanupSheetModel::content() const {
    if (m_isScanning)
        return Content::scanning;
    if (m_projects.isEmpty())
        return Content::noProjects;
    if (m_removalResult)
        return Content::complete;
    if (m_report && m_report->artifacts.isEmpty())
        return Content::nothingFound;
    if (m_report)
        return Content::report;
    return Content::nothing;
}

// Goes through all items once per project. With one 300-byte item linked to projects A and B, both
// rows show 300 bytes and one target, while the total size is still 300.
QList<BuildDataCleanupSheetModel::ProjectSummary>
BuildDataCleanupSheetModel::projectSummaries(const XcodeBuildDataScanReport& report) {
    QList<ProjectSummary> rows;
    for (const auto& reference : report.projects) {
        ProjectSummary row{reference.id, reference.name, reference.path, 0, 0};
        for (const auto& artifact : report.artifacts)
            if (artifact.projectIDs.contains(reference.id)) {
                row.byteCount += artifact.byteCount;
                ++row.targetCount;
            }
        // Tests the number of items, not the bytes, so a project whose items are all zero bytes
        // long keeps its row.
        if (row.targetCount > 0)
            rows.append(row);
    }
    return rows;
}

QList<BuildDataCleanupSheetModel::ProjectSummary> BuildDataCleanupSheetModel::projectSummaries() const {
    return m_report ? projectSummaries(*m_report) : QList<ProjectSummary>();
}

qint64 BuildDataCleanupSheetModel::totalBytes() const {
    return m_report ? sumOfBytes(m_report->artifacts) : 0;
}

QString BuildDataCleanupSheetModel::totalSizeText() const {
    return formattedByteCount(totalBytes());
}

QString BuildDataCleanupSheetModel::targetCountText() const {
    return QString::number(m_report ? m_report->artifacts.size() : 0);
}

// With three projects in the sheet and items linked to two of them, this gives "2 / 3"; before the
// first report it gives "0 / 3".
QString BuildDataCleanupSheetModel::projectCountText() const {
    const qsizetype linked =
        m_report ? XcodeBuildDataCleaner::linkedProjectIDs(m_report->artifacts).size() : 0;
    // The sheet's own project list, not the report's, gives the denominator.
    return QString::number(linked) + QStringLiteral(" / ") + QString::number(m_projects.size());
}

int BuildDataCleanupSheetModel::issueCount() const {
    return m_report ? int(m_report->issues.size()) : 0;
}

QString BuildDataCleanupSheetModel::issueLine() const {
    // Only the number of issues is shown; their messages stay out of the sheet.
    return issueCount() > 0 ? localizedCountText(QStringLiteral("buildDataCleanup.scanIssues"), issueCount())
                            : QString();
}

QString BuildDataCleanupSheetModel::rowSizeText(const ProjectSummary& row) const {
    return formattedByteCount(row.byteCount);
}

QString BuildDataCleanupSheetModel::rowTargetCountText(const ProjectSummary& row) const {
    return localizedCountText(QStringLiteral("buildDataCleanup.targetCount"), row.targetCount);
}

// Counts the sheet's projects because no report exists yet during the first scan.
QString BuildDataCleanupSheetModel::scanningText() const {
    return localizedCountText(QStringLiteral("buildDataCleanup.scanning"), m_projects.size());
}

// Ignores a running scan, so the button stays in place, disabled, during a rescan. It disappears
// once a removal has a result, although the report is still held then.
bool BuildDataCleanupSheetModel::showsRescan() const {
    return !m_removalResult && m_report && !m_report->artifacts.isEmpty();
}

bool BuildDataCleanupSheetModel::rescanEnabled() const {
    return showsRescan() && !m_isScanning && !m_isRemoving;
}

bool BuildDataCleanupSheetModel::closeEnabled() const {
    return !m_isRemoving;
}

bool BuildDataCleanupSheetModel::showsRemove() const {
    return showsRescan();
}

bool BuildDataCleanupSheetModel::removeEnabled() const {
    // A rescan leaves Remove working on the report already shown.
    return showsRemove() && !m_isRemoving;
}

QString BuildDataCleanupSheetModel::removeTitle() const {
    return appText(QStringLiteral("buildDataCleanup.remove"), {totalSizeText()});
}

QString BuildDataCleanupSheetModel::confirmationTitle() const {
    return appText(QStringLiteral("buildDataCleanup.confirm.title"));
}

// The item count is passed twice, as the number for the count text and as its second argument; the
// size comes first, an order the localized text depends on.
std::optional<QString> BuildDataCleanupSheetModel::confirmationMessage() const {
    if (!m_report)
        return std::nullopt;
    return localizedCountText(QStringLiteral("buildDataCleanup.confirm.message"), m_report->artifacts.size(),
                              {totalSizeText(), QString::number(m_report->artifacts.size())});
}

bool BuildDataCleanupSheetModel::completedWithFailures() const {
    return m_removalResult && !m_removalResult->failures.isEmpty();
}

// Uses what was really removed, not the report: if four of five items went, size and count cover
// those four, and the failure line reports the rest separately.
QString BuildDataCleanupSheetModel::completionDetail() const {
    if (!m_removalResult)
        return QString();
    const qsizetype removed = m_removalResult->removedArtifacts.size();
    return localizedCountText(
        QStringLiteral("buildDataCleanup.complete.detail"), removed,
        {formattedByteCount(sumOfBytes(m_removalResult->removedArtifacts)), QString::number(removed)});
}

std::optional<QString> BuildDataCleanupSheetModel::completionFailureLine() const {
    if (!completedWithFailures())
        return std::nullopt;
    return localizedCountText(QStringLiteral("buildDataCleanup.complete.failures"),
                              m_removalResult->failures.size());
}

// The returned task can be dropped, because a QCoro task starts at once and runs on without its
// handle. The scanning state is therefore set before this returns.
void BuildDataCleanupSheetModel::show() {
    runScan();
}

void BuildDataCleanupSheetModel::pressRescan() {
    if (!m_isClosed && rescanEnabled())
        runScan();
}

// Removes nothing yet: it raises the confirmation flag, and the removal starts only through
// confirmRemoval.
void BuildDataCleanupSheetModel::pressRemove() {
    if (m_isClosed || !removeEnabled())
        return;
    m_showsRemovalConfirmation = true;
    emit changed();
}

void BuildDataCleanupSheetModel::confirmRemoval() {
    if (!m_showsRemovalConfirmation)
        return;
    // Cleared before the removal starts, so a second confirmation stops at the check above. No
    // signal is needed here, as runRemoval emits one before it first waits.
    m_showsRemovalConfirmation = false;
    runRemoval();
}

void BuildDataCleanupSheetModel::cancelRemovalConfirmation() {
    if (!m_showsRemovalConfirmation)
        return;
    m_showsRemovalConfirmation = false;
    emit changed();
}

bool BuildDataCleanupSheetModel::requestClose() {
    if (m_isRemoving)
        return false;
    if (!m_isClosed) {
        // Set before the signal, so a handler that asks to close again gets true without a second
        // `closed`.
        m_isClosed = true;
        // A scan still running has nobody left to show its result to.
        m_scanCancel.cancel();
        emit closed();
    }
    return true;
}

QCoro::Task<void> BuildDataCleanupSheetModel::runScan() {
    if (m_isClosed)
        co_return;
    m_isScanning = true;
    // Drops the old outcome but keeps the old report, which the footer goes on using until the new
    // one replaces it.
    m_removalResult.reset();
    emit changed();

    QList<XcodeBuildDataProjectReference> references;
    for (const auto& project : m_projects)
        references.append({project.id, project.name, normalizedBuildDataPath(project.path)});
    // The model can be deleted while the scan is awaited. After that no member may be touched, so
    // the guard and a local cancellation flag are what the code checks on resuming.
    QPointer<BuildDataCleanupSheetModel> self(this);
    const CancellationFlag cancel = m_scanCancel;
    auto scanning = freshCleaner().scanDetached(std::move(references), cancel);
    XcodeBuildDataScanReport report = co_await std::move(scanning);
    if (!self || cancel.isCancelled())
        co_return;
    // Report and flag change together before the signal, so a listener never sees a finished scan
    // with the previous report.
    m_report = std::move(report);
    m_isScanning = false;
    emit changed();
}

// Unlike a scan, a removal is given no cancellation flag, and requestClose refuses while it runs.
// The model can still be destroyed meanwhile, hence the same guard after the wait.
QCoro::Task<void> BuildDataCleanupSheetModel::runRemoval() {
    if (!m_report)
        co_return;
    m_isRemoving = true;
    emit changed();

    QPointer<BuildDataCleanupSheetModel> self(this);
    auto removing = freshCleaner().removeDetached(*m_report);
    XcodeBuildDataRemovalResult result = co_await std::move(removing);
    if (!self)
        co_return;
    m_removalResult = std::move(result);
    m_isRemoving = false;
    emit changed();
}

} // namespace corvane
