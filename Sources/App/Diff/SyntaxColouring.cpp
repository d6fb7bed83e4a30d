#include "Diff/SyntaxColouring.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace corvane {
namespace {

// How a language writes its comments and strings: its lexer. One scan reads them, knowing at every
// character whether it is in code, a comment or a string, so a `//` inside a string or an apostrophe
// inside a comment is just text, and a block comment or string left open carries on at the next line.
struct LineComment {
    enum class Where {
        anywhere,
        // At a line's start or after white space: in a shell `$#` and `${#a}` are counts, not comments.
        afterSpace,
        // With nothing but white space before it on its line: in a `.properties` or `.ini` file a `#`
        // further on is a character of the value.
        lineStart,
        // Anywhere but after a backslash, which makes it a plain `#` (make).
        unescaped,
    };
    QString marker;
    Where where = Where::anywhere;
};

struct Delimited {
    QString open;
    QString close;
    // A string that may not span lines ends at its line's end when left open, so one stray quote
    // colours one line, not the rest of the file.
    bool spansLines = true;
    bool backslashEscapes = false;
    // The close written twice is one character of the string: YAML's and SQL's 'it''s'.
    bool doubledCloseEscapes = false;
};

// Where a quote may open a string.
enum class StringStart {
    anywhere,
    // Only where a YAML scalar starts: at a line's start (after its indentation), after `: `, `- ` or
    // `? `, or in a flow collection after `[`, `{` or `,`. An apostrophe inside a plain value is text.
    yamlValue,
    // Not right after a letter or a digit, where a quote is an apostrophe in a word (`it's`).
    notInWord,
};

// What the word patterns colour in code: a programming language's keywords, type names, literals and
// numbers; a data file's literals and numbers; JSON's keys, literals and numbers; or nothing.
enum class Words { none, data, code, json };

struct Lexicon {
    QList<LineComment> lineComments;
    QList<Delimited> blockComments;
    // Longest opener first: a triple quote is tried before a single one.
    QList<Delimited> strings;
    Words words = Words::code;
    StringStart stringStart = StringStart::anywhere;
    // C++ `R"tag(...)tag"`: the close is made from the opener.
    bool rawStrings = false;
    // An apostrophe opens a character literal only where one closes it a character later, as in Rust
    // (where `'a` is a lifetime) and Haskell (where `x'` is a name).
    bool apostropheIsCharacterOnly = false;
    // Markup: quotes are strings only inside a tag; outside one they are prose.
    bool stringsOnlyInTags = false;
    // JavaScript's `/re/flags` where an operand may stand, coloured as a string: a `//` in it starts no
    // comment.
    bool regexLiterals = false;
    // A shell's `<<WORD`: the lines after the command, up to the one that is WORD alone, are the
    // document's text, in which an apostrophe (`it's`) or a `#` is just a character.
    bool hereDocuments = false;
};

Delimited line(const char* quote, bool escapes = true) {
    return {QString::fromLatin1(quote), QString::fromLatin1(quote), false, escapes};
}

Delimited lines(const char* quote, bool escapes = true) {
    return {QString::fromLatin1(quote), QString::fromLatin1(quote), true, escapes};
}

Delimited block(const char* open, const char* close) {
    return {QString::fromLatin1(open), QString::fromLatin1(close), true, false};
}

LineComment comment(const char* marker, LineComment::Where where = LineComment::Where::anywhere) {
    return {QString::fromLatin1(marker), where};
}

Lexicon lexicon(QList<LineComment> lineComments, QList<Delimited> blockComments, QList<Delimited> strings,
                Words words = Words::code) {
    Lexicon made;
    made.lineComments = std::move(lineComments);
    made.blockComments = std::move(blockComments);
    made.strings = std::move(strings);
    made.words = words;
    return made;
}

// The lexer of each language, by the key syntaxLanguage gives a file.
const QHash<QString, Lexicon>& lexicons() {
    static const QHash<QString, Lexicon> table = [] {
        QHash<QString, Lexicon> table;
        const auto add = [&table](const Lexicon& lexicon, std::initializer_list<const char*> keys) {
            for (const char* key : keys)
                table.insert(QString::fromLatin1(key), lexicon);
        };
        using Where = LineComment::Where;
        const LineComment slashes = comment("//");
        const LineComment shellComment = comment("#", Where::afterSpace);
        const Delimited cBlock = block("/*", "*/");
        add(lexicon({slashes}, {cBlock}, {line("\""), line("'")}), {"c", "h", "m", "proto"});
        Lexicon cpp = lexicon({slashes}, {cBlock}, {line("\""), line("'")});
        cpp.rawStrings = true;
        add(cpp, {"cc", "cpp", "cxx", "hpp", "hh", "hxx", "mm"});
        add(lexicon({slashes}, {cBlock}, {lines("\"\"\""), line("\"")}), {"swift"});
        Lexicon script = lexicon({slashes}, {cBlock}, {lines("`"), line("\""), line("'")});
        script.regexLiterals = true;
        add(script, {"js", "jsx", "mjs", "cjs", "ts", "tsx"});
        add(lexicon({slashes}, {cBlock}, {lines("`", false), line("\""), line("'")}), {"go"});
        add(lexicon({slashes}, {cBlock}, {lines("\"\"\""), line("\""), line("'")}),
            {"java", "kt", "kts", "scala", "groovy", "gradle", "cs"});
        add(lexicon({slashes}, {cBlock}, {lines("'''"), lines("\"\"\""), line("\""), line("'")}), {"dart"});
        Lexicon rust = lexicon({slashes}, {cBlock}, {lines("\""), line("'")});
        rust.apostropheIsCharacterOnly = true;
        add(rust, {"rs"});
        add(lexicon({slashes}, {cBlock}, {line("\"")}, Words::json), {"json", "jsonc", "json5"});
        add(lexicon({}, {cBlock}, {line("\""), line("'")}), {"css"});
        add(lexicon({slashes}, {cBlock}, {line("\""), line("'")}), {"scss", "less"});
        add(lexicon({comment("#")}, {}, {lines("'''"), lines("\"\"\""), line("\""), line("'")}),
            {"py", "pyw"});
        Lexicon shell = lexicon({shellComment}, {}, {lines("\""), lines("'", false)});
        shell.hereDocuments = true;
        add(shell, {"sh", "bash", "zsh", "fish"});
        add(lexicon({shellComment}, {}, {lines("\""), lines("'")}),
            {"rb", "pl", "pm", "r", "tcl", "nix", "ps1"});
        Delimited yamlSingle = line("'", false);
        yamlSingle.doubledCloseEscapes = true;
        Lexicon yaml = lexicon({shellComment}, {}, {line("\""), yamlSingle}, Words::data);
        yaml.stringStart = StringStart::yamlValue;
        add(yaml, {"yaml", "yml"});
        add(lexicon({comment("#")}, {}, {lines("\"\"\""), lines("'''", false), line("\""), line("'", false)},
                    Words::data),
            {"toml"});
        // A value runs to its line's end: a quote or a number sign in it is a character of it.
        add(lexicon({comment("#", Where::lineStart), comment("!", Where::lineStart)}, {}, {}, Words::none),
            {"properties"});
        add(lexicon({comment("#", Where::lineStart), comment(";", Where::lineStart)}, {}, {}, Words::data),
            {"ini", "cfg"});
        Lexicon conf = lexicon({shellComment}, {}, {line("\""), line("'")}, Words::data);
        conf.stringStart = StringStart::notInWord;
        add(conf, {"conf", "env"});
        add(lexicon({comment("#", Where::unescaped)}, {}, {}, Words::none), {"make"});
        add(lexicon({comment("#")}, {block("#[[", "]]")}, {lines("\"")}), {"cmake"});
        add(lexicon({slashes, comment("#")}, {cBlock}, {lines("\""), lines("'")}), {"php"});
        Delimited sqlString = lines("'", false);
        sqlString.doubledCloseEscapes = true;
        add(lexicon({comment("--")}, {cBlock}, {sqlString, line("\"")}), {"sql"});
        add(lexicon({comment("--")}, {block("--[[", "]]")}, {lines("[[", false), line("\""), line("'")}),
            {"lua"});
        Lexicon haskell = lexicon({comment("--")}, {block("{-", "-}")}, {line("\""), line("'")});
        haskell.apostropheIsCharacterOnly = true;
        add(haskell, {"hs"});
        Lexicon markup = lexicon({}, {block("<!--", "-->")}, {line("\""), line("'")}, Words::none);
        markup.stringsOnlyInTags = true;
        add(markup, {"html", "htm", "xml", "xhtml", "svg", "plist", "vue"});
        add(lexicon({}, {block("<!--", "-->")}, {}, Words::none), {"md", "markdown"});
        return table;
    }();
    return table;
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

// A slash opens a regular expression where an operand may stand: after an operator or an opening
// bracket, after a keyword that an operand follows, or at the text's start; after a name, a number, a
// closing bracket or a string it divides.
bool regexMayStart(const QString& text, qsizetype lastCode) {
    if (lastCode < 0)
        return true;
    static const QString operators = QStringLiteral("(,=:[!&|?{};+-*%<>~^");
    const QChar before = text[lastCode];
    if (operators.contains(before))
        return true;
    if (!isWordUnit(before))
        return false;
    qsizetype wordStart = lastCode;
    while (wordStart > 0 && isWordUnit(text[wordStart - 1]))
        --wordStart;
    static const QStringList keywords{
        QStringLiteral("return"), QStringLiteral("typeof"),    QStringLiteral("case"),
        QStringLiteral("do"),     QStringLiteral("else"),      QStringLiteral("in"),
        QStringLiteral("of"),     QStringLiteral("new"),       QStringLiteral("delete"),
        QStringLiteral("void"),   QStringLiteral("throw"),     QStringLiteral("yield"),
        QStringLiteral("await"),  QStringLiteral("instanceof")};
    return keywords.contains(text.mid(wordStart, lastCode + 1 - wordStart));
}

// One past the end of a regular expression opened by the slash at `at` (its flags included), or -1 where
// it opens none: it closes on its line, at a slash neither escaped nor inside a class `[...]`.
qsizetype regexLiteralEnd(const QString& text, qsizetype at) {
    bool inClass = false;
    for (qsizetype scan = at + 1; scan < text.size(); ++scan) {
        const QChar unit = text[scan];
        if (unit == u'\n')
            return -1;
        if (unit == u'\\') {
            ++scan;
        } else if (unit == u'[') {
            inClass = true;
        } else if (unit == u']') {
            inClass = false;
        } else if (unit == u'/' && !inClass) {
            qsizetype end = scan + 1;
            while (end < text.size() && text[end].isLetter())
                ++end;
            return end;
        }
    }
    return -1;
}

bool stringMayStart(const QString& text, qsizetype at, StringStart start) {
    switch (start) {
    case StringStart::anywhere:
        return true;
    case StringStart::notInWord:
        return at == 0 || !text[at - 1].isLetterOrNumber();
    case StringStart::yamlValue: {
        qsizetype scan = at - 1;
        while (scan >= 0 && (text[scan] == u' ' || text[scan] == u'\t'))
            --scan;
        if (scan < 0 || text[scan] == u'\n')
            return true;
        const QChar before = text[scan];
        if (before == u'[' || before == u'{' || before == u',')
            return true;
        // An indicator counts with white space after it: `key: 'v'`, `- 'v'`.
        return (before == u':' || before == u'-' || before == u'?') && scan + 1 < at;
    }
    }
    return true;
}

bool lineCommentAt(const QString& text, qsizetype at, const LineComment& comment) {
    if (!QStringView(text).mid(at).startsWith(comment.marker))
        return false;
    switch (comment.where) {
    case LineComment::Where::anywhere:
        return true;
    case LineComment::Where::afterSpace:
        return at == 0 || text[at - 1].isSpace();
    case LineComment::Where::unescaped:
        return at == 0 || text[at - 1] != u'\\';
    case LineComment::Where::lineStart: {
        qsizetype scan = at - 1;
        while (scan >= 0 && text[scan] != u'\n' && text[scan].isSpace())
            --scan;
        return scan < 0 || text[scan] == u'\n';
    }
    }
    return false;
}

// A here document's opener at `at` (`<<WORD`, `<<-WORD`, `<<'WORD'`, `<<"WORD"`, `<<\WORD`): where it ends,
// its word, and whether the closing line may be indented with tabs. None for `<<<` (a here string) or a
// shift (`1 << 2`, where no word follows).
struct HereDocument {
    qsizetype end = -1;
    QString word;
    bool tabsStripped = false;
};

HereDocument hereDocumentAt(const QString& text, qsizetype at) {
    if (!QStringView(text).mid(at).startsWith(u"<<") || (at + 2 < text.size() && text[at + 2] == u'<'))
        return {};
    HereDocument made;
    qsizetype scan = at + 2;
    if (scan < text.size() && text[scan] == u'-') {
        made.tabsStripped = true;
        ++scan;
    }
    while (scan < text.size() && (text[scan] == u' ' || text[scan] == u'\t'))
        ++scan;
    QChar quote;
    if (scan < text.size() && (text[scan] == u'\'' || text[scan] == u'"' || text[scan] == u'\\'))
        quote = text[scan++];
    const qsizetype wordStart = scan;
    while (scan < text.size() && isWordUnit(text[scan]))
        ++scan;
    if (scan == wordStart || (quote.isNull() && !text[wordStart].isLetter() && text[wordStart] != u'_'))
        return {};
    made.word = text.mid(wordStart, scan - wordStart);
    if (quote == u'\'' || quote == u'"') {
        if (scan >= text.size() || text[scan] != quote)
            return {};
        ++scan;
    }
    made.end = scan;
    return made;
}

// Where the line that closes `document`, whose text starts at `from`, ends (at its newline); the text's
// end when no line closes it.
qsizetype hereDocumentEnd(const QString& text, qsizetype from, const HereDocument& document) {
    qsizetype lineStart = from;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        qsizetype wordStart = lineStart;
        while (document.tabsStripped && wordStart < lineEnd && text[wordStart] == u'\t')
            ++wordStart;
        if (QStringView(text).mid(wordStart, lineEnd - wordStart) == document.word)
            return lineEnd;
        lineStart = lineEnd + 1;
    }
    return text.size();
}

// One pass over the text: every comment and string, in order, as ranges.
QList<SyntaxRange> commentsAndStrings(const QString& text, const Lexicon& lexicon) {
    QList<SyntaxRange> ranges;
    const qsizetype size = text.size();
    bool inTag = false;
    qsizetype at = 0;
    // The last unit of code before `at` that is not white space: what a slash means depends on it.
    qsizetype lastCode = -1;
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
            if (startsWith(delimited.close, scan)) {
                const qsizetype after = scan + delimited.close.size();
                if (delimited.doubledCloseEscapes && startsWith(delimited.close, after)) {
                    scan = after + delimited.close.size();
                    continue;
                }
                return after;
            }
            ++scan;
        }
        return size;
    };
    // Here documents opened on the line being read; their text starts after its end.
    QList<HereDocument> hereDocuments;
    while (at < size) {
        const QChar unit = text[at];
        const auto add = [&](qsizetype end, SyntaxRole role) {
            end = std::min(end, size);
            ranges.append({at, end - at, role});
            if (role == SyntaxRole::string)
                lastCode = end - 1;
            at = end;
        };
        if (unit == u'\n' && !hereDocuments.isEmpty()) {
            ++at;
            for (const HereDocument& document : std::exchange(hereDocuments, {})) {
                if (at < size)
                    add(hereDocumentEnd(text, at, document), SyntaxRole::string);
                // The next document's text starts on the line after this one's closing line.
                if (at < size && text[at] == u'\n')
                    ++at;
            }
            continue;
        }
        if (lexicon.hereDocuments && unit == u'<') {
            if (HereDocument document = hereDocumentAt(text, at); document.end > 0) {
                lastCode = document.end - 1;
                at = document.end;
                hereDocuments.append(std::move(document));
                continue;
            }
        }
        if (lexicon.regexLiterals && unit == u'/' && at + 1 < size && text[at + 1] != u'/' &&
            text[at + 1] != u'*' && regexMayStart(text, lastCode)) {
            if (const qsizetype end = regexLiteralEnd(text, at); end > 0) {
                add(end, SyntaxRole::string);
                continue;
            }
        }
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
            if (lineCommentAt(text, at, comment)) {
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
        if (stringMayStart(text, at, lexicon.stringStart)) {
            for (const Delimited& string : lexicon.strings) {
                if (startsWith(string.open, at)) {
                    add(endOf(string, at + string.open.size()), SyntaxRole::string);
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            if (!unit.isSpace())
                lastCode = at;
            ++at;
        }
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

// The patterns run over code, in this order.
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

const QList<Pattern>& dataPatterns() {
    static const QList<Pattern> patterns{
        {compile(R"(\b(true|false|null)\b)"), SyntaxRole::literal},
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

const QList<Pattern>& wordPatterns(Words words) {
    static const QList<Pattern> none;
    switch (words) {
    case Words::none:
        return none;
    case Words::data:
        return dataPatterns();
    case Words::json:
        return jsonPatterns();
    case Words::code:
        return codePatterns();
    }
    return none;
}

} // namespace

QString syntaxLanguage(const QString& fileName) {
    const QString name = fileName.toLower();
    if (name == QLatin1String("makefile") || name == QLatin1String("gnumakefile") ||
        name.endsWith(QLatin1String(".mk")) || name.endsWith(QLatin1String(".make")))
        return QStringLiteral("make");
    if (name == QLatin1String("cmakelists.txt"))
        return QStringLiteral("cmake");
    if (name == QLatin1String(".env") || name.startsWith(QLatin1String(".env.")))
        return QStringLiteral("env");
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

QList<SyntaxRange> syntaxColourRanges(const QString& text, const QString& language) {
    const auto found = lexicons().constFind(language.toLower());
    if (text.isEmpty() || found == lexicons().constEnd())
        return {};
    QList<SyntaxRange> ranges = commentsAndStrings(text, *found);
    // What each unit is in: a word pattern colours code alone, and a key is a whole string.
    QList<bool> inCode(text.size(), true);
    QSet<qsizetype> stringStarts;
    for (const SyntaxRange& range : ranges) {
        std::fill(inCode.begin() + range.start, inCode.begin() + range.start + range.length, false);
        if (range.role == SyntaxRole::string)
            stringStarts.insert(range.start);
    }
    for (const Pattern& pattern : wordPatterns(found->words)) {
        QRegularExpressionMatchIterator matches = pattern.expression.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const qsizetype start = match.capturedStart();
            const qsizetype end = match.capturedEnd();
            if (end == start)
                continue;
            const bool kept = pattern.role == SyntaxRole::jsonKey
                                  ? stringStarts.contains(start)
                                  : std::all_of(inCode.begin() + start, inCode.begin() + end,
                                                [](bool code) { return code; });
            if (kept)
                ranges.append({start, end - start, pattern.role});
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
