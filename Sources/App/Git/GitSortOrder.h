#pragma once

#include <QString>

#include <algorithm>

namespace corvane {

// The order a file manager gives names: a difference of letter case weighs less than a difference of
// letters and runs of digits compare by value, in the user's locale (English under the C locale, where
// Qt would put "file10" before "file9"). Negative, zero or positive, as QString::compare.
int localizedStandardCompare(const QString& a, const QString& b);

// Sorts `list` ascending by the text `key` gives for each element; equal keys keep their order.
template <typename List, typename Key> void sortByLocalizedStandardOrder(List& list, Key key) {
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
        return localizedStandardCompare(key(a), key(b)) < 0;
    });
}

} // namespace corvane
