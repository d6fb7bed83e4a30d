/*
 * Reduces a text to small sets of strings that classifiers can compare. There are two independent
 * paths: `progressCueFeatures` trims the text and mixes words, shape, length and cue flags in one
 * set, while `outputFeatureVector` keeps words apart from layout markers and reads the text
 * untrimmed. Both split words with `wordsOf`, but with different ideas of a word character. The
 * feature strings are compared as they stand, so changing a prefix or a threshold changes what
 * matches.
 */
#include "Progress/ProgressOutputFeatures.h"

#include "AgentRun/UsageLimitDetection.h"
#include "Platform/GraphemeText.h"

#include <QRegularExpression>
#include <array>

namespace corvane {

namespace {

const QString fence = QStringLiteral("```");

bool isMark(char32_t codePoint) {
    const auto category = QChar::category(codePoint);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Most words are plain letters, where code units are characters; only surrogates and combining marks
// need the grapheme count.
bool hasTwoOrMoreCharacters(const QString& piece) {
    if (piece.size() < 2)
        return false;
    // An "e" followed by a combining accent has two code units but is one character, so the size
    // alone would wrongly keep it.
    for (const QChar c : piece)
        if (c.isSurrogate() || isMark(c.unicode()))
            return graphemeCountUpTo(piece, 2) >= 2;
    return true;
}

// The pieces of `lowered` between characters that are not word characters, in order, keeping those of
// two or more characters.
template <typename IsWordCharacter>
QStringList wordsOf(const QString& lowered, const IsWordCharacter& isWordCharacter) {
    QStringList words;
    QString current;
    // Clears the piece whether or not it was kept, so one-character pieces vanish and a run of
    // separators adds nothing.
    const auto flush = [&] {
        if (hasTwoOrMoreCharacters(current))
            words.append(current);
        current.clear();
    };
    for (qsizetype i = 0; i < lowered.size(); ++i) {
        char32_t codePoint = lowered[i].unicode();
        qsizetype width = 1;
        // Joins a surrogate pair into one code point before the test. A lone surrogate is neither
        // letter, digit nor mark, so it ends the word.
        if (QChar::isHighSurrogate(codePoint) && i + 1 < lowered.size() && lowered[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(lowered[i], lowered[i + 1]);
            width = 2;
        }
        if (isWordCharacter(codePoint))
            current.append(lowered.constData() + i, width);
        else
            flush();
        // Steps over the second half of a pair; the loop itself adds the other step.
        i += width - 1;
    }
    // The last word has no separator after it and would be lost without this call.
    flush();
    return words;
}

// Counting stops at 401, enough to tell 400 from more without walking through a long text. 80
// characters are "short", 81 and 400 "medium", 401 "long".
QString lengthWord(const QString& trimmed) {
    const qsizetype count = graphemeCountUpTo(trimmed, 401);
    if (count == 0)
        return QStringLiteral("empty");
    if (count <= 80)
        return QStringLiteral("short");
    if (count <= 400)
        return QStringLiteral("medium");
    return QStringLiteral("long");
}

bool hasDiffMarker(const QString& text) {
    return text.contains(QStringLiteral("@@")) || text.contains(QStringLiteral("diff --git"));
}

// One compiled set per thread: the classifiers also run on the executors' output threads.
struct OutputPatterns {
    static QRegularExpression make(const char* pattern) {
        QRegularExpression expression(QString::fromUtf8(pattern),
                                      QRegularExpression::UseUnicodePropertiesOption);
        // Compiles the pattern now instead of at a later match.
        expression.optimize();
        return expression;
    }
    // A line that begins with a path ending in a listed extension, such as "src/app.tsx: done".
    // The closing word boundary rejects "notes.mdx", where "md" runs on into another letter.
    QRegularExpression pathLike =
        make(R"((?m)^\s*[\w./ -]+\.(swift|md|json|py|sh|ts|tsx|js|jsx|css|html|yml|yaml)\b)");
    QRegularExpression changeCounter = make(R"(\+\d+\s*/\s*-\d+)");
    // Matches "1. Yes" and "2) No" at the start of any line; something must follow the blank.
    QRegularExpression numberedChoice = make(R"((?m)^\s*\d+[\.)]\s+\S+)");
    QRegularExpression bulletedChoice = make("(?m)^\\s*[-*\u2022]\\s+\\S+");
    // Has no multi-line flag, unlike the line patterns above: the bracket must be the first thing
    // in the whole text after blanks.
    QRegularExpression structured = make(R"(^\s*[\[{])");
};

const OutputPatterns& outputPatterns() {
    thread_local const OutputPatterns patterns;
    return patterns;
}

} // namespace

std::span<const QString> progressToolPhrases() {
    // Static storage keeps the returned span valid after the call.
    static const std::array<QString, 9> phrases{
        QStringLiteral("read"), QStringLiteral("grep"),  QStringLiteral("bash"),
        QStringLiteral("edit"), QStringLiteral("write"), QStringLiteral("search"),
        QStringLiteral("열기"), QStringLiteral("검색"),  QStringLiteral("실행"),
    };
    return phrases;
}

std::span<const QString> progressInputPhrases() {
    static const std::array<QString, 9> phrases{
        QStringLiteral("approve"), QStringLiteral("approval"), QStringLiteral("allow"),
        QStringLiteral("선택"),    QStringLiteral("입력"),     QStringLiteral("확인"),
        QStringLiteral("choose"),  QStringLiteral("select"),   QStringLiteral("option"),
    };
    return phrases;
}

std::span<const QString> progressErrorPhrases() {
    static const std::array<QString, 6> phrases{
        QStringLiteral("error"), QStringLiteral("failed"), QStringLiteral("permission denied"),
        QStringLiteral("오류"),  QStringLiteral("실패"),   QStringLiteral("권한"),
    };
    return phrases;
}

// The order of the tests decides. A text starting with "[" is "json" even when it holds a fence,
// and a fenced diff is "markdown", not "diff". Nothing is parsed, and a leading blank would hide
// the bracket, hence the trimmed input.
QString textShapeLabel(const QString& trimmedText) {
    if (trimmedText.isEmpty())
        return QStringLiteral("empty");
    if (trimmedText.startsWith(u'{') || trimmedText.startsWith(u'['))
        return QStringLiteral("json");
    if (trimmedText.contains(fence))
        return QStringLiteral("markdown");
    if (hasDiffMarker(trimmedText))
        return QStringLiteral("diff");
    return QStringLiteral("plainText");
}

// Marks count as part of a word, so a letter written with a separate combining accent does not
// break its word in two.
QStringList cueTokens(const QString& text) {
    return wordsOf(text.toLower(), [](char32_t c) { return QChar::isLetterOrNumber(c) || isMark(c); });
}

// Looks for substrings, not whole words: "allow" is also found in "allowed".
bool containsAnyPhrase(const QString& text, std::span<const QString> phrases) {
    const QString lowered = text.toLower();
    for (const QString& phrase : phrases)
        if (lowered.contains(phrase.toLower()))
            return true;
    return false;
}

QSet<QString> progressCueFeatures(const QString& kindWord, const QString& text) {
    const QString s = text.trimmed();
    QSet<QString> features;
    features.insert(QStringLiteral("kind:") + kindWord);
    features.insert(QStringLiteral("shape:") + textShapeLabel(s));
    features.insert(QStringLiteral("length:") + lengthWord(s));
    const QStringList words = cueTokens(s);
    // The limit applies to words before repeats collapse in the set: a text of 100 equal words
    // reads 80 of them and adds one token.
    const qsizetype tokenCount = std::min<qsizetype>(80, words.size());
    for (qsizetype i = 0; i < tokenCount; ++i)
        features.insert(QStringLiteral("token:") + words[i]);
    if (s.isEmpty())
        features.insert(QStringLiteral("cue:empty"));
    if (s.contains(fence))
        features.insert(QStringLiteral("cue:codeFence"));
    if (hasDiffMarker(s))
        features.insert(QStringLiteral("cue:diff"));
    if (containsAnyPhrase(s, progressToolPhrases()))
        features.insert(QStringLiteral("cue:tool"));
    // A question mark anywhere is enough for the input cue, even without one of the phrases.
    if (containsAnyPhrase(s, progressInputPhrases()) || s.contains(u'?'))
        features.insert(QStringLiteral("cue:input"));
    if (containsAnyPhrase(s, progressErrorPhrases()))
        features.insert(QStringLiteral("cue:error"));
    if (isUsageLimitMessage(s))
        features.insert(QStringLiteral("cue:usage"));
    return features;
}

ProviderOutputFeatureVector outputFeatureVector(const QString& text) {
    const QString l = text.toLower();
    ProviderOutputFeatureVector vector;
    // Marks separate words here, unlike in `cueTokens`, so the two word sets can differ for text
    // with combining accents.
    const QStringList words = wordsOf(l, [](char32_t c) { return QChar::isLetterOrNumber(c); });
    vector.tokens = QSet<QString>(words.begin(), words.end());

    const OutputPatterns& patterns = outputPatterns();
    QSet<QString>& shape = vector.shape;
    // Only the long case leaves a marker; a text of 400 characters or fewer has no length member.
    if (graphemeCountUpTo(text, 401) > 400)
        shape.insert(QStringLiteral("length:long"));
    if (text.contains(fence))
        shape.insert(QStringLiteral("block:code"));
    // Markers add up: "```diff" sets this one together with "block:code" and "term:diff".
    if (l.contains(QStringLiteral("```diff")))
        shape.insert(QStringLiteral("block:diff"));
    if (text.contains(u'\n'))
        shape.insert(QStringLiteral("layout:multiline"));
    if (l.contains(QStringLiteral("diff")))
        shape.insert(QStringLiteral("term:diff"));
    if (l.contains(QStringLiteral("error")) || l.contains(QStringLiteral("failed")))
        shape.insert(QStringLiteral("term:failure"));
    // The patterns run on the lower-cased text because their extensions are lower case, so
    // "README.MD" matches as well.
    if (patterns.pathLike.match(l).hasMatch())
        shape.insert(QStringLiteral("line:pathLike"));
    if (patterns.changeCounter.match(l).hasMatch())
        shape.insert(QStringLiteral("counter:change"));
    if (patterns.numberedChoice.match(l).hasMatch())
        shape.insert(QStringLiteral("choice:numbered"));
    if (patterns.bulletedChoice.match(l).hasMatch())
        shape.insert(QStringLiteral("choice:bulleted"));
    if (patterns.structured.match(l).hasMatch())
        shape.insert(QStringLiteral("format:structured"));
    if (l.contains(QStringLiteral("running:")))
        shape.insert(QStringLiteral("process:running"));
    if (l.contains(QStringLiteral("completed:")))
        shape.insert(QStringLiteral("process:completed"));
    if (l.contains(QStringLiteral("session limit")) || l.contains(QStringLiteral("rate limit")))
        shape.insert(QStringLiteral("term:limit"));
    if (l.contains(u'?') || l.contains(QStringLiteral("choose")) || l.contains(QStringLiteral("select")))
        shape.insert(QStringLiteral("prompt:question"));
    return vector;
}

} // namespace corvane
