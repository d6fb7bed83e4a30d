#include "Diff/SyntaxColouring.h"

#include <QRegularExpression>

namespace corvane {
namespace {

struct Pattern {
    QRegularExpression expression;
    SyntaxRole role;
};

// Line anchors match at every line; the comment pattern turns dot-matches-all on for itself.
QRegularExpression compile(const char* pattern) {
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::MultilineOption |
                                                              QRegularExpression::UseUnicodePropertiesOption);
}

const QList<Pattern>& codePatterns() {
    static const QList<Pattern> patterns{
        {compile(R"((?s)/\*.*?\*/|//[^\n]*|(^|\s)#.*$)"), SyntaxRole::comment},
        {compile(R"("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*')"), SyntaxRole::string},
        {compile(
             R"(\b(struct|class|enum|protocol|extension|func|let|var|if|else|switch|case|return|guard|for|while|import|async|await|throws|throw|try|do|catch|public|private|internal|static|final|const|function|interface|type|export|default|private|fileprivate|open)\b)"),
         SyntaxRole::keyword},
        {compile(
             R"(\b(String|Int|Bool|Double|Float|Void|Any|Data|URL|Date|Array|Dictionary|Set|UUID|View|Color|Text|Task)\b)"),
         SyntaxRole::typeName},
        {compile(R"(\b(true|false|nil|null)\b)"), SyntaxRole::literal},
        {compile(R"(\b-?\d+(?:\.\d+)?\b)"), SyntaxRole::number},
    };
    return patterns;
}

const QList<Pattern>& jsonPatterns() {
    static const QList<Pattern> patterns{
        {compile(R"((?s)/\*.*?\*/|//[^\n]*|(^|\s)#.*$)"), SyntaxRole::comment},
        {compile(R"("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*')"), SyntaxRole::string},
        {compile(R"("(?:\\.|[^"\\])*"(?=\s*:))"), SyntaxRole::jsonKey},
        {compile(R"(\b(true|false|null)\b)"), SyntaxRole::literal},
        {compile(R"(\b-?\d+(?:\.\d+)?\b)"), SyntaxRole::number},
    };
    return patterns;
}

} // namespace

QList<SyntaxRange> syntaxColourRanges(const QString& text, const QString& fileExtension) {
    QList<SyntaxRange> ranges;
    if (text.isEmpty())
        return ranges;
    const bool json = fileExtension.toLower() == QLatin1String("json");
    for (const Pattern& pattern : json ? jsonPatterns() : codePatterns()) {
        if (!pattern.expression.isValid())
            continue;
        QRegularExpressionMatchIterator matches = pattern.expression.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (match.capturedLength() > 0)
                ranges.append({match.capturedStart(), match.capturedLength(), pattern.role});
        }
    }
    return ranges;
}

QList<qint8> syntaxRolesPerUnit(const QString& text, const QList<SyntaxRange>& ranges) {
    QList<qint8> roles(text.size(), qint8(-1));
    for (const SyntaxRange& range : ranges)
        std::fill(roles.begin() + range.start, roles.begin() + range.start + range.length, qint8(range.role));
    return roles;
}

} // namespace corvane
