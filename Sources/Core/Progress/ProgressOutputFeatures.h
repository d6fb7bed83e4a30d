#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <span>

namespace corvane {

// What the two local progress classifiers compare instead of raw text: small sets of feature strings.
// Everything here is pure and may run on any thread.

// The phrase lists behind the tool, input and error cues, matched case-insensitively in this order.
std::span<const QString> progressToolPhrases();
std::span<const QString> progressInputPhrases();
std::span<const QString> progressErrorPhrases();

// The family classifier's view of one progress step: "kind:", "shape:", "length:", "token:" members and
// the "cue:" flags.
QSet<QString> progressCueFeatures(const QString& kindWord, const QString& text);
// "empty", "json", "markdown", "diff" or "plainText" for an already trimmed text.
QString textShapeLabel(const QString& trimmedText);
// The lower-cased words (letters, marks, digits) of two or more characters, in order, with repeats.
QStringList cueTokens(const QString& text);
bool containsAnyPhrase(const QString& text, std::span<const QString> phrases);

// The output-category classifier's view of a text: its words and its layout markers.
struct ProviderOutputFeatureVector {
    QSet<QString> tokens;
    QSet<QString> shape;

    bool operator==(const ProviderOutputFeatureVector&) const = default;
};

ProviderOutputFeatureVector outputFeatureVector(const QString& text);

} // namespace corvane
