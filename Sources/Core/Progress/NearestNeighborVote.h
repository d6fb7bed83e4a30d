#pragma once

#include <QList>
#include <QString>
#include <algorithm>
#include <optional>

namespace corvane {

// The vote both progress classifiers share: neighbours at or above 0.18, the best seven voting with
// their similarity, a confidence from the top similarity and the winner's share.
struct NearestNeighborVerdict {
    QString label;
    double confidence = 0;
};

inline constexpr double nearestNeighborMinimumSimilarity = 0.18;

// `neighbors` are (label, similarity) in example order; nothing when none is near enough. Equal sums
// go to the label whose best voter ranks first.
inline std::optional<NearestNeighborVerdict>
nearestNeighborVote(QList<std::pair<QString, double>> neighbors) {
    neighbors.removeIf(
        [](const auto& neighbor) { return neighbor.second < nearestNeighborMinimumSimilarity; });
    if (neighbors.isEmpty())
        return std::nullopt;
    std::stable_sort(neighbors.begin(), neighbors.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    const double top = neighbors.first().second;
    const qsizetype voters = std::min<qsizetype>(7, neighbors.size());
    QList<std::pair<QString, double>> sums;
    double total = 0;
    for (qsizetype i = 0; i < voters; ++i) {
        const auto& [label, similarity] = neighbors[i];
        total += similarity;
        const auto found =
            std::find_if(sums.begin(), sums.end(), [&](const auto& sum) { return sum.first == label; });
        if (found == sums.end())
            sums.append({label, similarity});
        else
            found->second += similarity;
    }
    const auto winner = std::max_element(sums.cbegin(), sums.cend(), [](const auto& a, const auto& b) {
        return a.second < b.second; // the first of equal maxima stays
    });
    const double share = total > 0 ? 0.14 * (winner->second / total) : 0.0;
    return NearestNeighborVerdict{winner->first, std::min(0.99, 0.5 + 0.35 * top + share)};
}

} // namespace corvane
