#include "Diff/SyntaxColouring.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace corvane {
namespace {

struct Pattern {
    QRegularExpression expression;
    SyntaxRole role;
};

// Line anchors match at every line; a block comment's pattern turns dot-matches-all on for itself.
QRegularExpression compile(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::MultilineOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
}

QRegularExpression compile(const char* pattern) {
    return compile(QString::fromUtf8(pattern));
}

// How a language writes its comments. A number sign starts one only in the languages that say so: in C
// and its kin it starts a directive (`#include`), in Markdown a heading.
enum class CommentRule { none, slashes, numberSign, slashesAndNumberSign, blocksOnly, doubleDash, markup };

CommentRule commentRule(const QString& extension) {
    static const QHash<QString, CommentRule> rules = [] {
        QHash<QString, CommentRule> table;
        const auto add = [&table](CommentRule rule, std::initializer_list<const char*> extensions) {
            for (const char* extension : extensions)
                table.insert(QString::fromLatin1(extension), rule);
        };
        add(CommentRule::slashes,
            {"c",  "h",     "cc",   "cpp",    "cxx",    "hpp",   "hh",   "hxx",  "m",    "mm",    "swift",
             "js", "jsx",   "mjs",  "cjs",    "ts",     "tsx",   "java", "kt",   "kts",  "go",    "rs",
             "cs", "scala", "dart", "groovy", "gradle", "proto", "scss", "less", "json", "jsonc", "json5"});
        add(CommentRule::numberSign, {"py",    "pyw", "sh",   "bash", "zsh",  "fish", "rb",         "pl",
                                      "pm",    "r",   "yaml", "yml",  "toml", "conf", "cfg",        "ini",
                                      "cmake", "mk",  "make", "ps1",  "tcl",  "nix",  "properties", "env"});
        add(CommentRule::slashesAndNumberSign, {"php"});
        add(CommentRule::blocksOnly, {"css"});
        add(CommentRule::doubleDash, {"sql", "lua", "hs"});
        add(CommentRule::markup, {"html", "htm", "xml", "xhtml", "svg", "plist", "vue", "md", "markdown"});
        return table;
    }();
    return rules.value(extension.toLower(), CommentRule::none);
}

// Each alternative ends at its line's end, but for a block comment, which may span lines. A number sign
// counts at a line's start or after white space, which stays uncoloured. Empty where there is none.
QString commentPattern(CommentRule rule) {
    const QString block = QStringLiteral(R"(/\*.*?\*/)");
    const QString slashes = QStringLiteral(R"(//[^\n]*)");
    const QString numberSign = QStringLiteral(R"((?:^|(?<=\s))#[^\n]*)");
    QStringList alternatives;
    switch (rule) {
    case CommentRule::slashes:
        alternatives = {block, slashes};
        break;
    case CommentRule::numberSign:
        alternatives = {numberSign};
        break;
    case CommentRule::slashesAndNumberSign:
        alternatives = {block, slashes, numberSign};
        break;
    case CommentRule::blocksOnly:
        alternatives = {block};
        break;
    case CommentRule::doubleDash:
        alternatives = {QStringLiteral(R"(--[^\n]*)")};
        break;
    case CommentRule::markup:
        alternatives = {QStringLiteral(R"(<!--.*?-->)")};
        break;
    case CommentRule::none:
        break;
    }
    return alternatives.isEmpty() ? QString() : QStringLiteral("(?s)") + alternatives.join(u'|');
}

const Pattern& stringPattern() {
    static const Pattern pattern{compile(R"("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*')"), SyntaxRole::string};
    return pattern;
}

const Pattern& numberPattern() {
    static const Pattern pattern{compile(R"(\b-?\d+(?:\.\d+)?\b)"), SyntaxRole::number};
    return pattern;
}

// The patterns after the comments', in the order they run.
QList<Pattern> codePatterns() {
    return {
        stringPattern(),
        {compile(
             R"(\b(struct|class|enum|protocol|extension|func|let|var|if|else|switch|case|return|guard|for|while|import|async|await|throws|throw|try|do|catch|public|private|internal|static|final|const|function|interface|type|export|default|private|fileprivate|open)\b)"),
         SyntaxRole::keyword},
        {compile(
             R"(\b(String|Int|Bool|Double|Float|Void|Any|Data|URL|Date|Array|Dictionary|Set|UUID|View|Color|Text|Task)\b)"),
         SyntaxRole::typeName},
        {compile(R"(\b(true|false|nil|null)\b)"), SyntaxRole::literal},
        numberPattern(),
    };
}

QList<Pattern> jsonPatterns() {
    return {
        stringPattern(),
        {compile(R"("(?:\\.|[^"\\])*"(?=\s*:))"), SyntaxRole::jsonKey},
        {compile(R"(\b(true|false|null)\b)"), SyntaxRole::literal},
        numberPattern(),
    };
}

// Made once for each rule and kind of file: the editor colours its text after every change.
const QList<Pattern>& patternsFor(CommentRule rule, bool json) {
    static QHash<int, QList<Pattern>> made;
    const int key = int(rule) * 2 + (json ? 1 : 0);
    auto found = made.find(key);
    if (found == made.end()) {
        QList<Pattern> patterns;
        if (const QString comment = commentPattern(rule); !comment.isEmpty())
            patterns.append({compile(comment), SyntaxRole::comment});
        patterns.append(json ? jsonPatterns() : codePatterns());
        found = made.insert(key, patterns);
    }
    return *found;
}

} // namespace

QList<SyntaxRange> syntaxColourRanges(const QString& text, const QString& fileExtension) {
    QList<SyntaxRange> ranges;
    if (text.isEmpty())
        return ranges;
    const bool json = fileExtension.toLower() == QLatin1String("json");
    for (const Pattern& pattern : patternsFor(commentRule(fileExtension), json)) {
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
