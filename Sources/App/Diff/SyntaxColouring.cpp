#include "Diff/SyntaxColouring.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace corvane {
namespace {

// How a language writes its comments and strings. One scan reads them, knowing at every character whether
// it is in code, a comment or a string, so a `//` inside a string or an apostrophe inside a comment is
// just text, and a block comment or string left open carries on at the next line.
struct LineComment {
    QString marker;
    // A number sign counts only at a line's start or after white space: in a shell `$#` and `${#a}` are
    // counts, not comments.
    bool afterSpaceOnly = false;
};

struct Delimited {
    QString open;
    QString close;
    // A string that may not span lines ends at its line's end when left open, so one stray quote
    // colours one line, not the rest of the file.
    bool spansLines = true;
    bool backslashEscapes = false;
};

struct Lexicon {
    QList<LineComment> lineComments;
    QList<Delimited> blockComments;
    // Longest opener first: a triple quote is tried before a single one.
    QList<Delimited> strings;
    // C++ `R"tag(...)tag"`: the close is made from the opener.
    bool rawStrings = false;
    // An apostrophe opens a character literal only where one closes it a character later, as in Rust
    // (where `'a` is a lifetime) and Haskell (where `x'` is a name).
    bool apostropheIsCharacterOnly = false;
    // Markup: quotes are strings only inside a tag; outside one they are prose.
    bool stringsOnlyInTags = false;
};

Delimited line(const char* quote) {
    return {QString::fromLatin1(quote), QString::fromLatin1(quote), false, true};
}

Delimited lines(const char* quote, bool escapes = true) {
    return {QString::fromLatin1(quote), QString::fromLatin1(quote), true, escapes};
}

Delimited block(const char* open, const char* close) {
    return {QString::fromLatin1(open), QString::fromLatin1(close), true, false};
}

const LineComment slashes{QStringLiteral("//")};
const LineComment numberSign{QStringLiteral("#"), true};

Lexicon lexiconFor(const QString& extension) {
    static const QHash<QString, Lexicon> lexicons = [] {
        QHash<QString, Lexicon> table;
        const auto add = [&table](const Lexicon& lexicon, std::initializer_list<const char*> extensions) {
            for (const char* extension : extensions)
                table.insert(QString::fromLatin1(extension), lexicon);
        };
        const Delimited cBlock = block("/*", "*/");
        add({{slashes}, {cBlock}, {line("\""), line("'")}}, {"c", "h", "m", "proto"});
        Lexicon cpp{{slashes}, {cBlock}, {line("\""), line("'")}};
        cpp.rawStrings = true;
        add(cpp, {"cc", "cpp", "cxx", "hpp", "hh", "hxx", "mm"});
        add({{slashes}, {cBlock}, {lines("\"\"\""), line("\"")}}, {"swift"});
        add({{slashes}, {cBlock}, {lines("`"), line("\""), line("'")}},
            {"js", "jsx", "mjs", "cjs", "ts", "tsx"});
        add({{slashes}, {cBlock}, {lines("`", false), line("\""), line("'")}}, {"go"});
        add({{slashes}, {cBlock}, {lines("\"\"\""), line("\""), line("'")}},
            {"java", "kt", "kts", "scala", "groovy", "gradle", "cs"});
        add({{slashes}, {cBlock}, {lines("'''"), lines("\"\"\""), line("\""), line("'")}}, {"dart"});
        Lexicon rust{{slashes}, {cBlock}, {lines("\""), line("'")}};
        rust.apostropheIsCharacterOnly = true;
        add(rust, {"rs"});
        add({{slashes}, {cBlock}, {line("\"")}}, {"json", "jsonc", "json5"});
        add({{}, {cBlock}, {line("\""), line("'")}}, {"css"});
        add({{slashes}, {cBlock}, {line("\""), line("'")}}, {"scss", "less"});
        add({{numberSign}, {}, {lines("'''"), lines("\"\"\""), line("\""), line("'")}}, {"py", "pyw"});
        add({{numberSign}, {}, {lines("\""), lines("'", false)}}, {"sh", "bash", "zsh", "fish"});
        add({{numberSign}, {}, {lines("\""), lines("'")}}, {"rb", "pl", "pm", "r", "tcl", "nix", "ps1"});
        add({{numberSign}, {}, {line("\""), line("'")}},
            {"yaml", "yml", "toml", "conf", "cfg", "ini", "cmake", "mk", "make", "properties", "env"});
        add({{slashes, numberSign}, {cBlock}, {lines("\""), lines("'")}}, {"php"});
        add({{{QStringLiteral("--")}}, {cBlock}, {lines("'", false), line("\"")}}, {"sql"});
        add({{{QStringLiteral("--")}}, {block("--[[", "]]")}, {lines("[[", false), line("\""), line("'")}},
            {"lua"});
        Lexicon haskell{{{QStringLiteral("--")}}, {block("{-", "-}")}, {line("\""), line("'")}};
        haskell.apostropheIsCharacterOnly = true;
        add(haskell, {"hs"});
        Lexicon markup{{}, {block("<!--", "-->")}, {line("\""), line("'")}};
        markup.stringsOnlyInTags = true;
        add(markup, {"html", "htm", "xml", "xhtml", "svg", "plist", "vue"});
        add({{}, {block("<!--", "-->")}, {}}, {"md", "markdown"});
        return table;
    }();
    // A file of no known language has strings, each on its line, and no comments.
    static const Lexicon plain{{}, {}, {line("\""), line("'")}};
    return lexicons.value(extension.toLower(), plain);
}

bool isWordUnit(QChar unit) {
    return unit.isLetterOrNumber() || unit == u'_';
}

// Where a character literal opened at `at` ends (one past its closing apostrophe), or -1 for none.
qsizetype characterLiteralEnd(const QString& text, qsizetype at) {
    qsizetype next = at + 1;
    if (next < text.size() && text[next] == u'\\') {
        // An escape: `'\n'`, `'\''`, `'\u{1F600}'`, `'\x41'`: up to its apostrophe on the same line.
        for (qsizetype scan = next + 2; scan < text.size() && scan < next + 12; ++scan) {
            if (text[scan] == u'\n')
                return -1;
            if (text[scan] == u'\'')
                return scan + 1;
        }
        return -1;
    }
    if (next < text.size() && text[next].isHighSurrogate())
        ++next;
    return next + 1 < text.size() && text[next] != u'\n' && text[next + 1] == u'\'' ? next + 2 : -1;
}

// The closing delimiter of a C++ raw string opened at `at` (on its `R`), or empty where it is none.
QString rawStringClose(const QString& text, qsizetype at) {
    if (at + 1 >= text.size() || text[at] != u'R' || text[at + 1] != u'"')
        return {};
    if (at > 0 && isWordUnit(text[at - 1])) {
        // Only the encoding prefixes may stand before it: `u8R`, `LR`, `uR`, `UR`.
        const QChar before = text[at - 1];
        const bool prefix = before == u'L' || before == u'u' || before == u'U' || before == u'8';
        if (!prefix || (at > 1 && isWordUnit(text[at - 2]) && !(before == u'8' && text[at - 2] == u'u')))
            return {};
    }
    const qsizetype tagStart = at + 2;
    for (qsizetype scan = tagStart; scan < text.size() && scan <= tagStart + 16; ++scan) {
        const QChar unit = text[scan];
        if (unit == u'(')
            return u')' + text.mid(tagStart, scan - tagStart) + u'"';
        if (unit == u')' || unit == u'\\' || unit.isSpace() || unit == u'"')
            return {};
    }
    return {};
}

// One pass over the text: every comment and string, in order, as ranges.
QList<SyntaxRange> commentsAndStrings(const QString& text, const Lexicon& lexicon) {
    QList<SyntaxRange> ranges;
    const qsizetype size = text.size();
    bool inTag = false;
    qsizetype at = 0;
    const auto startsWith = [&](const QString& marker, qsizetype from) {
        return QStringView(text).mid(from).startsWith(marker);
    };
    // One past the end of a delimited stretch whose body starts at `from`.
    const auto endOf = [&](const Delimited& delimited, qsizetype from) {
        qsizetype scan = from;
        while (scan < size) {
            const QChar unit = text[scan];
            if (delimited.backslashEscapes && unit == u'\\') {
                scan += 2;
                continue;
            }
            if (!delimited.spansLines && unit == u'\n')
                return scan;
            if (startsWith(delimited.close, scan))
                return scan + delimited.close.size();
            ++scan;
        }
        return size;
    };
    while (at < size) {
        const QChar unit = text[at];
        const auto add = [&](qsizetype end, SyntaxRole role) {
            end = std::min(end, size);
            ranges.append({at, end - at, role});
            at = end;
        };
        bool found = false;
        for (const Delimited& comment : lexicon.blockComments) {
            if (startsWith(comment.open, at)) {
                add(endOf(comment, at + comment.open.size()), SyntaxRole::comment);
                found = true;
                break;
            }
        }
        if (found)
            continue;
        for (const LineComment& comment : lexicon.lineComments) {
            if (startsWith(comment.marker, at) &&
                (!comment.afterSpaceOnly || at == 0 || text[at - 1].isSpace())) {
                const qsizetype end = text.indexOf(u'\n', at);
                add(end < 0 ? size : end, SyntaxRole::comment);
                found = true;
                break;
            }
        }
        if (found)
            continue;
        if (lexicon.stringsOnlyInTags) {
            if (!inTag && unit == u'<' && at + 1 < size &&
                (text[at + 1].isLetter() || text[at + 1] == u'/' || text[at + 1] == u'!' ||
                 text[at + 1] == u'?'))
                inTag = true;
            else if (unit == u'>')
                inTag = false;
            if (!inTag) {
                ++at;
                continue;
            }
        }
        if (lexicon.rawStrings && unit == u'R') {
            if (const QString close = rawStringClose(text, at); !close.isEmpty()) {
                const qsizetype end = text.indexOf(close, text.indexOf(u'(', at) + 1);
                add(end < 0 ? size : end + close.size(), SyntaxRole::string);
                continue;
            }
        }
        if (lexicon.apostropheIsCharacterOnly && unit == u'\'') {
            if (const qsizetype end = characterLiteralEnd(text, at); end > 0)
                add(end, SyntaxRole::string);
            else
                ++at;
            continue;
        }
        for (const Delimited& string : lexicon.strings) {
            if (startsWith(string.open, at)) {
                add(endOf(string, at + string.open.size()), SyntaxRole::string);
                found = true;
                break;
            }
        }
        if (!found)
            ++at;
    }
    return ranges;
}

struct Pattern {
    QRegularExpression expression;
    SyntaxRole role;
};

// Line anchors match at every line.
QRegularExpression compile(const char* pattern) {
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::MultilineOption |
                                                              QRegularExpression::UseUnicodePropertiesOption);
}

const Pattern& numberPattern() {
    static const Pattern pattern{compile(R"(\b-?\d+(?:\.\d+)?\b)"), SyntaxRole::number};
    return pattern;
}

// The patterns after the comments and strings, in the order they run.
const QList<Pattern>& codePatterns() {
    static const QList<Pattern> patterns{
        {compile(
             R"(\b(struct|class|enum|protocol|extension|func|let|var|if|else|switch|case|return|guard|for|while|import|async|await|throws|throw|try|do|catch|public|private|internal|static|final|const|function|interface|type|export|default|private|fileprivate|open)\b)"),
         SyntaxRole::keyword},
        {compile(
             R"(\b(String|Int|Bool|Double|Float|Void|Any|Data|URL|Date|Array|Dictionary|Set|UUID|View|Color|Text|Task)\b)"),
         SyntaxRole::typeName},
        {compile(R"(\b(true|false|nil|null)\b)"), SyntaxRole::literal},
        numberPattern(),
    };
    return patterns;
}

const QList<Pattern>& jsonPatterns() {
    static const QList<Pattern> patterns{
        {compile(R"("(?:\\.|[^"\\\n])*"(?=\s*:))"), SyntaxRole::jsonKey},
        {compile(R"(\b(true|false|null)\b)"), SyntaxRole::literal},
        numberPattern(),
    };
    return patterns;
}

} // namespace

QList<SyntaxRange> syntaxColourRanges(const QString& text, const QString& fileExtension) {
    if (text.isEmpty())
        return {};
    const QString extension = fileExtension.toLower();
    QList<SyntaxRange> ranges = commentsAndStrings(text, lexiconFor(extension));
    for (const Pattern& pattern : extension == QLatin1String("json") ? jsonPatterns() : codePatterns()) {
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
