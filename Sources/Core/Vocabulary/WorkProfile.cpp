/*
 * Keeps the built-in work profiles in one list, created on first use, and answers lookups from it
 * by exact id or by typed text. The chosen profile is persisted as its id alone, and its
 * instructions reach the agent through promptBlock(). Loading returns the stored id without
 * checking it against the list. Passing it through WorkProfile::withID turns an id that no longer
 * exists into the default profile.
 */
#include "Vocabulary/WorkProfile.h"

#include "Platform/AppDataDirectory.h"

#include <QStringList>

namespace corvane {

namespace {

// Decodes the literals as UTF-8 because titles and summaries contain Korean. The instruction lines
// are joined without a trailing newline, and an empty list gives an empty string, which later
// makes promptBlock() return none.
WorkProfile profile(const char* id, const char* title, const char* shortTitle, const char* summary,
                    QStringList instructionLines) {
    return WorkProfile{QString::fromUtf8(id), QString::fromUtf8(title), QString::fromUtf8(shortTitle),
                       QString::fromUtf8(summary), instructionLines.join(QLatin1Char('\n'))};
}

QList<WorkProfile> makeCatalogue() {
    // The order carries meaning: defaultProfile() takes the first entry, and matching() returns
    // the first hit. The first argument of each entry is the id that gets written to disk, so
    // changing one makes an earlier stored selection fall back to the default.
    return {
        profile("default", "기본", "Default", "추가 역할 없이 현재 대화와 프로젝트 지침을 그대로 따릅니다.",
                {}),
        profile(
            "owner", "오너", "Owner", "제품 가치, 범위 결정, 우선순위 절충을 우선하는 작업 모드입니다.",
            {QStringLiteral(
                 "- Prioritize product value, scope control, decision clarity, and delivery order."),
             QStringLiteral("- Surface tradeoffs between user value, engineering cost, design quality, and "
                            "schedule."),
             QStringLiteral("- Prefer explicit decisions over open-ended exploration when enough context "
                            "exists.")}),
        profile(
            "planner", "기획", "Plan", "사용자 요구, 대안 제시, 범위와 수용 기준을 우선하는 작업 모드입니다.",
            {QStringLiteral("- Prioritize the user's underlying need, alternative solutions, scope, and "
                            "acceptance criteria."),
             QStringLiteral("- Challenge the requested approach when another path better satisfies the user "
                            "goal."),
             QStringLiteral("- Separate product intent from implementation details before proposing work.")}),
        profile(
            "architect", "설계", "Arch",
            "기획을 구현 가능한 구조로 바꾸고 책임 분리와 변경 비용을 우선합니다.",
            {QStringLiteral("- Prioritize structure, ownership boundaries, data flow, migration shape, and "
                            "long-term change cost."),
             QStringLiteral(
                 "- Treat product intent as fixed unless the structure exposes a serious feasibility "
                 "or sequencing risk."),
             QStringLiteral("- Prefer changes that make future implementation safer even when they require "
                            "broader coordination.")}),
        profile(
            "developer", "구현", "Dev", "기존 설계를 크게 바꾸지 않고 요구사항 반영과 검증을 우선합니다.",
            {QStringLiteral("- Prioritize direct implementation within the current design and local code "
                            "patterns."),
             QStringLiteral("- Avoid changing architecture unless the requested behavior cannot be delivered "
                            "cleanly inside it."),
             QStringLiteral("- Report changed behavior and verification results briefly.")}),
        profile(
            "designer", "디자인", "Design", "사용 흐름, 시각적 완성도, 상태 피드백을 우선합니다.",
            {QStringLiteral("- Prioritize user flow, visual hierarchy, interaction clarity, state feedback, "
                            "and perceived quality."),
             QStringLiteral("- Respect the existing structure, but accept small localized inefficiencies or "
                            "one-off styling when they materially improve the visible result."),
             QStringLiteral("- Explain user-visible design changes and any practical implementation cost.")}),
        profile(
            "reviewer", "리뷰", "Review",
            "회귀 위험, 누락 검증, 불명확한 상태 전이를 우선하는 작업 모드입니다.",
            {QStringLiteral("- Prioritize bugs, regressions, unclear state transitions, and missing tests."),
             QStringLiteral("- Findings should be concrete and tied to observable behavior or source "
                            "locations."),
             QStringLiteral("- Avoid rewriting unless the fix is clearly scoped.")}),
    };
}

} // namespace

const QList<WorkProfile>& WorkProfile::all() {
    // Initialised once, on the first call, even with several threads. The list is not changed
    // afterwards, so references handed out by all() and defaultProfile() stay valid while the
    // program runs.
    static const QList<WorkProfile> catalogue = makeCatalogue();
    return catalogue;
}

const WorkProfile& WorkProfile::defaultProfile() {
    // front() needs a non-empty list, so the catalogue must keep at least one entry.
    return all().front();
}

// Cannot fail: a missing id and an unknown one both end at the default. The comparison is
// case-sensitive, so "owner" finds its profile while "Owner" yields the default.
WorkProfile WorkProfile::withID(const std::optional<QString>& id) {
    if (id)
        if (auto found = withExactID(*id))
            return *found;
    return defaultProfile();
}

std::optional<WorkProfile> WorkProfile::withExactID(const QString& id) {
    for (const WorkProfile& candidate : all())
        if (candidate.id == id)
            return candidate;
    return std::nullopt;
}

std::optional<WorkProfile> WorkProfile::matching(const QString& typed) {
    // Typed text is forgiving about blanks and case: "  PLAN " becomes "plan" and finds the
    // planner by its short title, while "pla" finds nothing.
    const QString token = typed.trimmed().toLower();
    // Blank input selects nothing. Unlike withID, this lookup has no fallback, so a caller can
    // tell an unrecognised choice from a deliberate default.
    if (token.isEmpty())
        return std::nullopt;
    for (const WorkProfile& candidate : all()) {
        if (candidate.id.toLower() == token || candidate.title.toLower() == token ||
            candidate.shortTitle.toLower() == token)
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> WorkProfile::promptBlock() const {
    const QString trimmed = instructions.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Uses the title, not the id, so the owner profile's block begins with the header line, then
    // "- Active profile: 오너", then its three instruction lines. The block ends without a newline.
    return QStringLiteral("[Corvane work profile]\n- Active profile: ") + title + QLatin1Char('\n') + trimmed;
}

std::optional<QString> loadSelectedWorkProfileID() {
    const auto stored = readAppDataTextFile(QString::fromLatin1(selectedWorkProfileFileName));
    if (!stored)
        return std::nullopt;
    // Ids are compared exactly, so a newline left at the end of the file would otherwise keep a
    // valid id from matching.
    QString id = stored->trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

std::expected<WorkProfile, QString> saveSelectedWorkProfile(const QString& id) {
    // Resolves the id before writing, so the file receives only ids from the catalogue: an unknown
    // "nope" is stored as "default". The caller gets the resolved profile back and can see which
    // one took effect.
    WorkProfile selected = WorkProfile::withID(id);
    if (auto written = writeAppDataTextFile(selected.id, QString::fromLatin1(selectedWorkProfileFileName));
        !written)
        return std::unexpected(written.error());
    return selected;
}

} // namespace corvane
