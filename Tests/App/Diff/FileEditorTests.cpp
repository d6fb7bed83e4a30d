#include "Diff/CodeEditor.h"
#include "Diff/CommitChangesPreview.h"
#include "Diff/FileEditorPopover.h"
#include "Diff/FilePreview.h"
#include "Diff/NativeDiffView.h"
#include "Diff/SyntaxColouring.h"
#include "Diff/WrappingLabel.h"
#include "DiffTestSupport.h"
#include "Kit/ElidedLabel.h"
#include "Kit/PlainTextLabel.h"
#include "Support/ModalQuestions.h"
#include "Support/OnScreenLook.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::test {
namespace {

using State = BridgeFileEditorLoadState;

class FileEditor : public DiffRepositoryTest {
protected:
    QString file(const QString& name, const QByteArray& content) {
        const QString path = env.root() + QLatin1Char('/') + name;
        writeFile(path, content);
        return path;
    }
    static BridgeInspectorFileNode node(const QString& path) {
        BridgeInspectorFileNode node;
        node.id = node.path = path;
        node.rootPath = QFileInfo(path).absolutePath();
        node.name = node.relativePath = QFileInfo(path).fileName();
        return node;
    }
};

TEST_F(FileEditor, OnlySmallUtf8RegularFilesOpenEditable) {
    const QString fifo = env.root() + "/pipe";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char* name;
        QString path;
        State state;
    };
    const Case cases[] = {
        {"limit", file("limit.txt", QByteArray(kEditableFileByteLimit, 'a')), State::editable},
        {"one more", file("over.txt", QByteArray(kEditableFileByteLimit + 1, 'a')), State::quickLook},
        {"empty", file("empty.txt", {}), State::editable},
        {"zero byte", file("nul.txt", QByteArray("text\0more", 9)), State::quickLook},
        {"Latin-1", file("latin.txt", "caf\xE9\n"), State::quickLook},
        {"pipe", fifo, State::quickLook},
        {"missing", env.root() + "/nothing.txt", State::quickLook},
        {"folder", env.root(), State::quickLook},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loadEditableFile(c.path, false).state, c.state) << c.name;
    EXPECT_EQ(loadEditableFile(file("multi.txt", "\xC3\xA9t\xC3\xA9\n"), false).text,
              QString::fromUtf8("été\n"));

    // The popover opens a pipe read-only at once instead of waiting for a writer. Were it to wait, a
    // writer that comes after ten seconds lets the test end, and tells it so; no clock is read.
    std::atomic<bool> opened = false;
    std::atomic<bool> neededAWriter = false;
    std::thread unblocker([&] {
        for (int tick = 0; tick < 1000 && !opened; ++tick)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!opened) {
            neededAWriter = true;
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
    });
    FileEditorPopover popover(node(fifo));
    opened = true;
    unblocker.join();
    EXPECT_FALSE(neededAWriter) << "opening the pipe waited for a writer";
    EXPECT_EQ(popover.loadState(), State::quickLook);
    auto* preview = qobject_cast<FilePreview*>(popover.readOnlyView());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->kind(), FilePreview::Kind::details);
}

TEST_F(FileEditor, AChangedFileThatCannotBeEditedShowsItsDiffAndAnUnreadableOneItsError) {
    const QString root = makeRepository("repo", {{"big.txt", "a\n"}});
    writeFile(root + "/big.txt", QByteArray(kEditableFileByteLimit + 10, 'b'));
    BridgeInspectorFileNode changed = node(root + "/big.txt");
    changed.change = BridgeGitFileChange{"big.txt", " M", std::nullopt};
    FileEditorPopover popover(changed);
    EXPECT_EQ(popover.loadState(), State::quickLook);
    EXPECT_EQ(popover.readOnlyView()->objectName(), "fileDiffPreview");

    // A regular file whose read fails (address 0 of this process is not mapped), for root too.
    FileEditorPopover failed(node(QStringLiteral("/proc/self/mem")));
    EXPECT_EQ(failed.loadState(), State::failed);
    ASSERT_TRUE(failed.errorMessage().has_value());
    EXPECT_EQ(failed.findChild<WrappingLabel*>("loadFailedText")->fullText(), *failed.errorMessage());
    EXPECT_EQ(failed.findChild<QLabel*>("editorStatus")->text(), *failed.errorMessage());
}

// A commit's subject longer than the sheet is wide ends in an ellipsis, whole in its tooltip.
TEST_F(FileEditor, ACommitsLongSubjectEndsInAnEllipsis) {
    const QString subject =
        QStringLiteral("A subject far longer than the sheet is wide, ") + QString(60, u'x');
    CommitChangesPreview commit({env.root(), QStringLiteral("0123456789abcdef"), subject});
    commit.resize(500, 400);
    commit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&commit, otherProcessWait));
    const auto* title = commit.findChild<ElidedLabel*>("commitTitle");
    ASSERT_TRUE(title);
    ASSERT_EQ(title->visibleLines().size(), 1);
    EXPECT_TRUE(title->visibleLines().first().endsWith(u'…')) << title->visibleLines().first().toStdString();
    EXPECT_EQ(title->toolTip(), plainTextToolTip(subject));
}

// Keywords, literals and numbers are coloured in code alone: one inside a string or a comment keeps the
// string's or the comment's colour. JSON colours its keys; plain text and a language not known nothing.
TEST(SyntaxColouring, WordPatternsColourOnlyCode) {
    const auto roleAt = [](const QString& text, const QString& language, qsizetype position) {
        return syntaxRolesPerUnit(text, syntaxColourRanges(text, language))[position];
    };
    const QString code = QStringLiteral("let x = \"if\"");
    EXPECT_EQ(roleAt(code, "swift", 0), qint8(SyntaxRole::keyword));
    EXPECT_EQ(roleAt(code, "swift", 4), -1);
    for (const qsizetype position : {8, 9, 11})
        EXPECT_EQ(roleAt(code, "swift", position), qint8(SyntaxRole::string)) << position;
    const QString comment = QStringLiteral("// return 42 if true\nreturn 42;");
    for (const qsizetype position : {3, 10, 13, 16})
        EXPECT_EQ(roleAt(comment, "cpp", position), qint8(SyntaxRole::comment)) << position;
    EXPECT_EQ(roleAt(comment, "cpp", 21), qint8(SyntaxRole::keyword));
    EXPECT_EQ(roleAt(comment, "cpp", 28), qint8(SyntaxRole::number));

    const QString json = QStringLiteral("{\"a\": true, \"n\": -1.5, \"s\": \"1 true\"}");
    for (const qsizetype position : {1, 2, 3, 12, 13})
        EXPECT_EQ(roleAt(json, "JSON", position), qint8(SyntaxRole::jsonKey)) << position;
    EXPECT_EQ(roleAt(json, "JSON", 6), qint8(SyntaxRole::literal));
    EXPECT_EQ(roleAt(json, "JSON", 17), -1); // the minus: no word character before it
    EXPECT_EQ(roleAt(json, "JSON", 18), qint8(SyntaxRole::number));
    for (const qsizetype position : {29, 31})
        EXPECT_EQ(roleAt(json, "JSON", position), qint8(SyntaxRole::string)) << position;

    for (const char* language : {"txt", "", "unknown"}) {
        EXPECT_TRUE(
            syntaxColourRanges(QStringLiteral("It's John's \"book\", page 42 // if\n"), language).isEmpty())
            << language;
    }
    EXPECT_TRUE(syntaxColourRanges(QString(), "swift").isEmpty());
}

TEST(SyntaxColouring, AFileIsColouredInTheLanguageOfItsExtensionOrItsName) {
    const std::pair<const char*, const char*> cases[] = {
        {"main.CPP", "cpp"},  {"Makefile", "make"},        {"GNUmakefile", "make"},
        {"rules.mk", "make"}, {"CMakeLists.txt", "cmake"}, {"notes.txt", "txt"},
        {".env", "env"},      {".env.local", "env"},       {"README", ""},
        {".bashrc", ""},      {"a.tar.gz", "gz"},
    };
    for (const auto& [name, language] : cases)
        EXPECT_EQ(syntaxLanguage(QString::fromLatin1(name)), QString::fromLatin1(language)) << name;
}

// Comments and strings as each language writes them, found in one scan that knows which it is in: a
// `//` or `#` inside a string is text, an apostrophe inside a comment is text, and a block comment or a
// string that spans lines carries on at the next one. In C and its kin a number sign starts a directive,
// in Markdown a heading, in a shell a count; a line comment ends at its line's end; quotes in markup are
// strings only inside a tag. An apostrophe in a plain YAML, .properties, .ini or .env value is a character
// of it, not a string's start, and a `#` after it still starts a comment where the format has one; a
// Makefile's `#` starts a comment anywhere; a JavaScript regular expression holds its slashes.
TEST(SyntaxColouring, CommentsAndStringsFollowTheLanguagesOwnRule) {
    const struct {
        const char* extension;
        const char* text;
        std::vector<const char*> comments;
        std::vector<const char*> strings;
        std::vector<const char*> plain; // neither comment nor string
    } cases[] = {
        {"cpp", "#include \"a.h\"\nint x; // note\n", {"// note"}, {"\"a.h\""}, {"#include ", "\nint x; "}},
        {"h", "#define A 1 /* two\nlines */ B\n", {"/* two\nlines */"}, {}, {"#define A 1 ", " B"}},
        {"cpp", "auto u = \"http://x.org\"; go();\n", {}, {"\"http://x.org\""}, {"; go();"}},
        {"cpp", "// it's\nint y = 1;\n// isn't\n", {"// it's", "// isn't"}, {}, {"\nint y = 1;\n"}},
        {"cpp", "auto r = R\"re(a\"b // c\n)re\"; f();", {}, {"R\"re(a\"b // c\n)re\""}, {"; f();"}},
        {"cpp", "s = \"a\\\"b // c\"; d();", {}, {"\"a\\\"b // c\""}, {"; d();"}},
        {"c", "char q = '\"'; int z; /* '\n*/ w;", {"/* '\n*/"}, {"'\"'"}, {"; int z; ", " w;"}},
        {"js",
         "fetch('https://a.b/c'); x = `one\n// two`; y();",
         {},
         {"'https://a.b/c'", "`one\n// two`"},
         {"fetch(", "); x = ", "; y();"}},
        {"ts", "/** a\n * it's\n */\nlet k = 2;", {"/** a\n * it's\n */"}, {}, {"\nlet k = 2;"}},
        {"go",
         "u := \"https://go.dev\" // it's\nv := `raw\\`\nw()",
         {"// it's"},
         {"\"https://go.dev\"", "`raw\\`"},
         {"u := ", "\nv := ", "\nw()"}},
        {"swift", "let s = \"\"\"\n// not\n\"\"\"\nf()", {}, {"\"\"\"\n// not\n\"\"\""}, {"\nf()"}},
        {"rs",
         "fn f<'a>(s: &'a str) -> char { 'x' } // it's\ng('\\n');",
         {"// it's"},
         {"'x'", "'\\n'"},
         {"fn f<'a>(s: &'a str) -> char { ", " }"}},
        {"py", "x = 1 # note\nplain\n", {"# note"}, {}, {"\nplain"}},
        {"py",
         "s = \"a # b\"; t = 2\n# don't\nu = 3\n",
         {"# don't"},
         {"\"a # b\""},
         {"; t = 2\n", "\nu = 3"}},
        {"py",
         "d = '''one\n# two\n'''\ne = 4 # it's\nf = 5",
         {"# it's"},
         {"'''one\n# two\n'''"},
         {"\ne = 4 ", "\nf = 5"}},
        {"py", "bad = 'open\nnext = 6", {}, {"'open"}, {"\nnext = 6"}},
        {"sh", "echo $# ${#a} # note\nls\n", {"# note"}, {}, {"echo $# ${#a} ", "\nls"}},
        {"sh", "echo 'a # b\nc' # d\n", {"# d"}, {"'a # b\nc'"}, {"echo "}},
        {"sh",
         "cat <<EOF\nIt's # here\nEOF\nls # note\n",
         {"# note"},
         {"It's # here\nEOF"},
         {"cat ", "\nls "}},
        {"bash",
         "f() {\n\tcat <<-'END' | wc -l # count\n\tdon't\n\tEND\n}\necho 'x' # y\n",
         {"# count", "# y"},
         {"\tdon't\n\tEND", "'x'"},
         {"f() {\n\tcat ", " | wc -l ", "\n}\necho "}},
        {"zsh",
         "cat <<A <<\"B\"\na's\nA\nb's\nB\necho $((1 << 2)) # c\ncat <<< it # d\n",
         {"# c", "# d"},
         {"a's\nA", "b's\nB"},
         {"\necho $((1 << 2)) ", "\ncat <<< it "}},
        {"yaml", "# don't\nkey: 'v # w'\nnext: 1\n", {"# don't"}, {"'v # w'"}, {"\nkey: ", "\nnext: 1"}},
        {"css", "a { b: url(http://x) } /* c */", {"/* c */"}, {}, {"url(http://x)"}},
        {"sql", "select 1 -- note\nfrom t", {"-- note"}, {}, {"\nfrom t"}},
        {"sql",
         "select '--x' /* it's\nmore */ from t",
         {"/* it's\nmore */"},
         {"'--x'"},
         {"select ", " from t"}},
        {"lua", "--[[ one\ntwo ]] x = \"--\" -- end", {"--[[ one\ntwo ]]", "-- end"}, {"\"--\""}, {" x = "}},
        {"hs",
         "f x' = \"{- s\" {- one\ntwo -} -- it's",
         {"{- one\ntwo -}", "-- it's"},
         {"\"{- s\""},
         {"f x' = "}},
        {"php", "$a = \"#x\"; # c\n// d\n/* e */", {"# c", "// d", "/* e */"}, {"\"#x\""}, {"$a = "}},
        {"json", "{\"u\": \"http://a\" // it's\n}", {"// it's"}, {"\"http://a\""}, {": "}},
        {"html",
         "<p>#x // y, don't</p><!-- c --><a href=\"h\">",
         {"<!-- c -->"},
         {"\"h\""},
         {"<p>#x // y, don't</p>", "<a href="}},
        {"md", "# Title\nIt's here.\n", {}, {}, {"# Title\nIt's here."}},
        {"txt", "a # b // c\n", {}, {}, {"a # b // c"}},
        {"yaml",
         "title: it's fine # note\nname: 'a''b # c' # d\nlist: [ 'x', \"y\\\"z\" ]\n- 'item'\n",
         {"# note", "# d"},
         {"'a''b # c'", "'x'", "\"y\\\"z\"", "'item'"},
         {"title: it's fine ", "\nname: ", "\nlist: [ "}},
        {"properties",
         "# it's\nmsg=Don't # stay\n  ! bang\n",
         {"# it's", "! bang"},
         {},
         {"\nmsg=Don't # stay\n"}},
        {"ini", "; it's\nname = it's # kept\n", {"; it's"}, {}, {"\nname = it's # kept"}},
        {"env", "NAME=it's # c\nQ='a # b'\n", {"# c"}, {"'a # b'"}, {"NAME=it's "}},
        {"make",
         "# don't\nall: # it's\n\techo \"x\" # y\nA = \\# kept\n",
         {"# don't", "# it's", "# y"},
         {},
         {"\nall: ", "\n\techo \"x\" ", "\nA = \\# kept"}},
        {"cmake", "message(\"don't\") # it's\nset(X it's)\n", {"# it's"}, {"\"don't\""}, {"\nset(X it's)"}},
        {"js",
         "const r = /\\//g; // slash\nif (/[/]/.test(s)) y = (a) / 2 / c; // half\n",
         {"// slash", "// half"},
         {"/\\//g", "/[/]/"},
         {"const r = ", "\nif (", ".test(s)) y = (a) / 2 / c; "}},
        {"ts", "return /a'b/.test(t) // it's\n", {"// it's"}, {"/a'b/"}, {"return ", ".test(t) "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + ": " + c.text);
        const QString text = QString::fromUtf8(c.text);
        const QList<qint8> roles = syntaxRolesPerUnit(text, syntaxColourRanges(text, c.extension));
        // A comment or a string is that throughout; code is neither, a keyword or a number in it coloured.
        const auto expectRoles = [&](const char* part, std::optional<SyntaxRole> role) {
            const qsizetype start = text.indexOf(QString::fromUtf8(part));
            ASSERT_GE(start, 0) << part;
            for (qsizetype at = start; at < start + qsizetype(qstrlen(part)); ++at) {
                if (role)
                    EXPECT_EQ(roles[at], qint8(*role)) << "at " << at << " of " << part;
                else
                    EXPECT_TRUE(roles[at] == -1 || roles[at] >= qint8(SyntaxRole::keyword))
                        << "at " << at << " of " << part;
            }
        };
        for (const char* part : c.comments)
            expectRoles(part, SyntaxRole::comment);
        for (const char* part : c.strings)
            expectRoles(part, SyntaxRole::string);
        for (const char* part : c.plain)
            expectRoles(part, std::nullopt);
    }
}

TEST_F(FileEditor, TheEditorColoursItsTextAndKeepsTheCaretWhileTyping) {
    FileEditorPopover popover(node(file("main.swift", "let x = \"if\"\n")));
    ASSERT_EQ(popover.loadState(), State::editable);
    CodeEditor* editor = popover.editor();
    EXPECT_EQ(editor->accessibleName(), "main.swift") << "a screen reader is not told whose text it is";
    EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(editor->font().pointSize(), 12);
    EXPECT_EQ(editor->colourAt(0), SyntaxHighlighter::colour(SyntaxRole::keyword, editor->palette()));
    EXPECT_EQ(editor->colourAt(8), SyntaxHighlighter::colour(SyntaxRole::string, editor->palette()));
    EXPECT_EQ(editor->colourAt(9), SyntaxHighlighter::colour(SyntaxRole::string, editor->palette()));

    popover.show();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(3);
    editor->setTextCursor(cursor);
    QTest::keyClicks(editor, " var");
    EXPECT_EQ(editor->textCursor().position(), 7);
    EXPECT_EQ(popover.documentText(), "let var x = \"if\"\n");
    // A pass the machine slowed past its budget leaves the next one for a pause in typing.
    EXPECT_TRUE(waitUntil([&] {
        return editor->colourAt(4) == SyntaxHighlighter::colour(SyntaxRole::keyword, editor->palette());
    }));
    EXPECT_TRUE(popover.isDirty());
    EXPECT_TRUE(popover.findChild<QLabel*>("unsavedLabel")->isVisible());
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_FALSE(popover.isDirty());
    EXPECT_FALSE(popover.findChild<QPushButton*>("editorSaveButton")->isEnabled());
}

TEST_F(FileEditor, SavingThroughALinkKeepsTheLinkAndTheFilesMode) {
    const QString target = file("real.txt", "old\n");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QFileDevice::Permissions mode = QFile::permissions(target);
    const QString link = env.root() + "/link.txt";
    ASSERT_TRUE(QFile::link(target, link));
    FileEditorPopover popover(node(link));
    popover.show();
    QSignalSpy dismissed(&popover, &FileEditorPopover::dismissed);
    QTest::keyClicks(popover.editor(), "new ");
    QTest::mouseClick(popover.findChild<QPushButton*>("editorSaveButton"), Qt::LeftButton);
    EXPECT_EQ(dismissed.size(), 1);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "new old\n");
    EXPECT_EQ(QFile::permissions(target), mode);
}

// An edit writes back only what the user changed: every other line keeps its end (CR LF, LF, CR, mixed),
// new lines the end the file mostly uses, the byte-order mark, no-break spaces and line separators stay, and
// so does the final line end or its lack.
TEST_F(FileEditor, SavingKeepsTheFilesLineEndsAndBytes) {
    struct Case {
        const char* name;
        QByteArray before;
        int line;      // where the edit starts
        QString typed; // '\n' presses Return
        QByteArray after;
    };
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\nc\r\n", 1, "X", "a\r\nXb\r\nc\r\n"},
        {"CR LF, a new line", "a\r\nb\r\nc\r\n", 1, "new\n", "a\r\nnew\r\nb\r\nc\r\n"},
        {"LF without a final one", "a\nb\nc", 2, "X", "a\nb\nXc"},
        {"mixed", "a\r\nb\nc\rd\r\n", 1, "X", "a\r\nXb\nc\rd\r\n"},
        {"mixed, a new line", "a\r\nb\nc\rd\r\n", 3, "n\n", "a\r\nb\nc\rn\r\nd\r\n"},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "a\r\nb\r\n",
         0, "X",
         "\xEF\xBB\xBF"
         "Xa\r\nb\r\n"},
        {"no-break space and line separator", "a\r\nb\xC2\xA0\xE2\x80\xA8z\r\n", 0, "X",
         "Xa\r\nb\xC2\xA0\xE2\x80\xA8z\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("kind.txt"), c.before);
        FileEditorPopover popover(node(path));
        ASSERT_EQ(popover.loadState(), State::editable);
        popover.show();
        CodeEditor* editor = popover.editor();
        QTextCursor cursor(editor->document()->findBlockByNumber(c.line));
        editor->setTextCursor(cursor);

        // Typing and taking it back leaves nothing to save.
        QTest::keyClicks(editor, "Q");
        EXPECT_TRUE(popover.isDirty());
        QTest::keyClick(editor, Qt::Key_Backspace);
        EXPECT_FALSE(popover.isDirty());
        EXPECT_FALSE(popover.findChild<QLabel*>("unsavedLabel")->isVisible());
        EXPECT_FALSE(popover.findChild<QPushButton*>("editorSaveButton")->isEnabled());

        for (const QChar character : c.typed) {
            if (character == u'\n')
                QTest::keyClick(editor, Qt::Key_Return);
            else
                QTest::keyClicks(editor, QString(character));
        }
        QTest::mouseClick(popover.findChild<QPushButton*>("editorSaveButton"), Qt::LeftButton);
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), c.after);
    }
    // A sequence cut off at the end is not UTF-8: the file opens read-only rather than losing the bytes.
    EXPECT_EQ(loadEditableFile(file("cut.txt", "caf\xC3"), false).state, State::quickLook);
}

// A tab reaches as far as four spaces in a diff, a preview and the editor alike.
TEST_F(FileEditor, ATabIsAsWideAsFourSpacesInEveryView) {
    const auto drawn = [](const QString& content) {
        NativeDiffView view;
        view.resize(600, 300);
        view.setDiff("diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-x\n+" + content + "\n");
        view.show();
        EXPECT_TRUE(waitForSteadyLook(&view));
        return view.viewport()->grab().toImage();
    };
    EXPECT_EQ(drawn("\tX"), drawn("    X"));
    EXPECT_NE(drawn("\tX"), drawn(" X"));

    // Where the text after a tab starts, against the same text after four spaces.
    const auto sameStart = [](QPlainTextEdit* view) {
        QTextCursor cursor(view->document());
        cursor.setPosition(1);
        const int afterTab = view->cursorRect(cursor).left();
        cursor.setPosition(view->document()->findBlockByNumber(1).position() + 4);
        const int afterSpaces = view->cursorRect(cursor).left();
        EXPECT_GT(afterTab, view->cursorRect(QTextCursor(view->document())).left() + 10);
        return afterTab == afterSpaces;
    };
    FileEditorPopover popover(node(file("tabs.txt", "\tX\n    X\n")));
    ASSERT_EQ(popover.loadState(), State::editable);
    popover.show();
    EXPECT_TRUE(sameStart(popover.editor()));
    FilePreview preview(file("tabs.log", "\tX\n    X\n"));
    ASSERT_EQ(preview.kind(), FilePreview::Kind::text);
    preview.show();
    auto* previewText = preview.findChild<QPlainTextEdit*>("previewText");
    ASSERT_TRUE(previewText);
    EXPECT_TRUE(sameStart(previewText));
}

// A pass over a large file may wait for a pause in typing; once it has run the colours are the same.
TEST_F(FileEditor, ALargeFileEndsUpColouredAsASmallOne) {
    QByteArray source;
    while (source.size() < 1500000)
        source += "let value = \"text\" // note\n";
    FileEditorPopover popover(node(file("large.swift", source)));
    ASSERT_EQ(popover.loadState(), State::editable);
    CodeEditor* editor = popover.editor();
    popover.show();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(0);
    editor->setTextCursor(cursor);
    QTest::keyClicks(editor, "var x = 1");
    QTest::keyClick(editor, Qt::Key_Return);
    const qsizetype last = popover.documentText().lastIndexOf("let");
    ASSERT_TRUE(waitUntil([&] {
        return editor->colourAt(last) == SyntaxHighlighter::colour(SyntaxRole::keyword, editor->palette());
    }));
    EXPECT_EQ(editor->colourAt(0), SyntaxHighlighter::colour(SyntaxRole::keyword, editor->palette()));
    EXPECT_EQ(editor->colourAt(last + 12), SyntaxHighlighter::colour(SyntaxRole::string, editor->palette()));
}

// A folder nobody may write into, root included (permissions alone do not stop root).
class LockedFolder {
public:
    explicit LockedFolder(const QString& path) : path(path) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        if (::geteuid() == 0)
            locked = QProcess::execute("chattr", {"+i", path}) == 0;
        else
            locked = true;
    }
    ~LockedFolder() {
        if (::geteuid() == 0)
            QProcess::execute("chattr", {"-i", path});
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool locked = false;

private:
    QString path;
};

TEST_F(FileEditor, AFailedSaveIsShownAndTheEditsStay) {
    const QString path = file("locked/notes.txt", "first\n");
    FileEditorPopover popover(node(path));
    popover.show();
    QTest::keyClicks(popover.editor(), "more ");
    LockedFolder folder(QFileInfo(path).absolutePath());
    if (!folder.locked)
        GTEST_SKIP() << "cannot make a folder read-only for root here";
    QSignalSpy dismissed(&popover, &FileEditorPopover::dismissed);

    QTest::mouseClick(popover.findChild<QPushButton*>("editorSaveButton"), Qt::LeftButton);
    EXPECT_EQ(dismissed.size(), 0);
    EXPECT_TRUE(popover.isDirty());
    ASSERT_TRUE(popover.errorMessage().has_value());
    EXPECT_EQ(popover.findChild<QLabel*>("editorStatus")->text(), *popover.errorMessage());

    // The same from the unsaved-changes question: the popover stays open with its edits.
    whenDialogIsUp([](QDialog& question) {
        QTest::mouseClick(question.findChild<QPushButton*>("alertSaveButton"), Qt::LeftButton);
    });
    EXPECT_FALSE(popover.requestClose());
    EXPECT_TRUE(popover.isDirty());

    // Dropping the edits closes without writing.
    whenDialogIsUp([](QDialog& question) {
        QTest::mouseClick(question.findChild<QPushButton*>("alertDiscardButton"), Qt::LeftButton);
    });
    EXPECT_TRUE(popover.requestClose());
    EXPECT_FALSE(popover.isDirty());
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "first\n");
}

// A file whose name is 212 characters without a break: Cancel's question names it elided in the middle
// with the rest of its sentence whole and the name in its tooltip, its "Don't Save" reads on its face; a
// save that fails says why in a line that reads on the window. In the light and the dark palette.
TEST_F(FileEditor, ALongNamesSaveQuestionAndAFailedSavesErrorReadInBothPalettes) {
    QString name = QStringLiteral("a_file_name_that_keeps");
    while (name.size() < 200)
        name += QStringLiteral("_going_without_error");
    name = name.left(200) + QStringLiteral("_the_end.txt");
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        const std::string what = dark ? "dark" : "light";
        QApplication::setPalette(dark ? darkTestPalette() : original);
        const QString folder = QStringLiteral("gone-%1").arg(dark ? "dark" : "light");
        const QString path = file(folder + QLatin1Char('/') + name, "first\n");
        FileEditorPopover popover(node(path));
        popover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover, otherProcessWait)) << what;
        QTest::keyClicks(popover.editor(), "more ");

        QString shown, tip;
        double discardContrast = 0;
        whenDialogIsUp(&popover, [&](QDialog& question) {
            auto* message = question.findChild<QLabel*>(QStringLiteral("questionMessage"));
            shown = message->text();
            tip = message->toolTip();
            EXPECT_GE(message->height(), message->heightForWidth(message->width())) << what;
            static const QRegularExpression space(QStringLiteral("\\s+"));
            for (const QString& word : shown.split(space, Qt::SkipEmptyParts))
                EXPECT_LE(message->fontMetrics().horizontalAdvance(word), message->contentsRect().width())
                    << what << ": " << word.toStdString();
            auto* discard = question.findChild<QPushButton*>(QStringLiteral("alertDiscardButton"));
            discardContrast =
                contrastInPicture(discard->grab().toImage(), discard->rect().adjusted(5, 5, -5, -5));
            QTest::mouseClick(question.findChild<QPushButton*>(QStringLiteral("alertCancelButton")),
                              Qt::LeftButton);
        });
        QTest::mouseClick(popover.findChild<QPushButton*>("editorCancelButton"), Qt::LeftButton);
        EXPECT_TRUE(shown.startsWith(name.left(12))) << what << ": " << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << what;
        EXPECT_TRUE(
            shown.endsWith(QStringLiteral("_the_end.txt has unsaved changes. Save them before closing?")))
            << what << ": " << shown.toStdString();
        // Whole, though carried over several of the tooltip's lines.
        QTextDocument tipText;
        tipText.setHtml(tip);
        EXPECT_TRUE(tipText.toPlainText().remove(u'\n').contains(name)) << what;
        EXPECT_GE(discardContrast, 4.5) << what;
        ASSERT_TRUE(popover.isDirty()) << what;

        // Its folder goes: the save fails, and the footer says so.
        ASSERT_TRUE(QDir(QFileInfo(path).absolutePath()).removeRecursively());
        QTest::mouseClick(popover.findChild<QPushButton*>("editorSaveButton"), Qt::LeftButton);
        ASSERT_TRUE(popover.errorMessage().has_value()) << what;
        auto* status = popover.findChild<QLabel*>("editorStatus");
        EXPECT_EQ(status->text(), *popover.errorMessage());
        const QImage footer = popover.grab().toImage();
        const QRect line(status->mapTo(&popover, QPoint(0, 0)),
                         QSize(status->fontMetrics().horizontalAdvance(status->text()), status->height()));
        EXPECT_GE(contrastInPicture(footer, line.intersected(footer.rect())), 4.5) << what;
        popover.editor()->setDocumentText(QStringLiteral("first\n"));
    }
    QApplication::setPalette(original);
}

// Cancel with edits asks, and the question's Cancel keeps the editor and the typed text; Escape is the
// same Cancel (pressed through the X server in the window's quit tests).
TEST_F(FileEditor, CancelWithEditsAsksAndTheAnswerDecides) {
    struct Case {
        const char* how;
        const char* answer; // the question's button, or "escape"
        bool closes;
        QByteArray onDisk;
    };
    const Case cases[] = {
        {"escape", "alertCancelButton", false, "first\n"},
        {"escape", "escape", false, "first\n"},
        {"button", "alertCancelButton", false, "first\n"},
        {"escape", "alertDiscardButton", true, "first\n"},
        {"button", "alertSaveButton", true, "more first\n"},
        {"escape", "return", true, "more first\n"},
    };
    for (const Case& each : cases) {
        const std::string what = std::string(each.how) + " then " + each.answer;
        const QString path = file("notes.txt", "first\n");
        FileEditorPopover popover(node(path));
        popover.show();
        popover.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&popover, otherProcessWait));
        auto* status = popover.findChild<QLabel*>("editorStatus");
        EXPECT_EQ(status->text(), "Ready");
        QTest::keyClicks(popover.editor(), "more ");
        // The footer and the header say the same.
        EXPECT_EQ(status->text(), "Edited") << what;
        EXPECT_TRUE(popover.findChild<QLabel*>("unsavedLabel")->isVisibleTo(&popover));
        QSignalSpy dismissed(&popover, &FileEditorPopover::dismissed);
        QString asked;
        // Owned by the popover: an answer never left waiting for a later case's question.
        whenDialogIsUp(&popover, [&](QDialog& question) {
            asked = question.objectName();
            const QString answer = QString::fromLatin1(each.answer);
            if (answer == "escape")
                QTest::keyClick(&question, Qt::Key_Escape);
            else if (answer == "return")
                QTest::keyClick(&question, Qt::Key_Return);
            else
                QTest::mouseClick(question.findChild<QPushButton*>(answer), Qt::LeftButton);
        });
        // The button, or cancel() as the Escape shortcut calls it.
        if (QLatin1String(each.how) == QLatin1String("button"))
            QTest::mouseClick(popover.findChild<QPushButton*>("editorCancelButton"), Qt::LeftButton);
        else
            popover.cancel();
        EXPECT_EQ(asked, "unsavedChangesAlert") << what;
        EXPECT_EQ(dismissed.size(), each.closes ? 1 : 0) << what;
        EXPECT_EQ(popover.isDirty(), !each.closes) << what;
        if (!each.closes) {
            EXPECT_EQ(popover.documentText(), "more first\n") << what;
        }
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), each.onDisk) << what;
    }
}

TEST_F(FileEditor, ThePreviewShowsPicturesPdfPagesTextAndFolders) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString png = env.root() + "/picture.png";
    ASSERT_TRUE(image.save(png));
    const QString text = file("long.log", QByteArray(kEditableFileByteLimit + 1, 'x'));
    const QString folder = env.root() + "/folder";
    writeFile(folder + "/inside.txt", "x");
    const QString blob = file("blob.bin", QByteArray("\x01\x02\x00\x03", 4));
    const QString pdf = testSourcePath(QStringLiteral("one-page.pdf"));
    const std::pair<QString, FilePreview::Kind> cases[] = {
        {png, FilePreview::Kind::image},     {text, FilePreview::Kind::text},
        {folder, FilePreview::Kind::folder}, {blob, FilePreview::Kind::details},
        {pdf, FilePreview::Kind::pdf},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(FilePreview(path).kind(), kind) << path.toStdString();
}

// A text too long to show whole is shown by its first whole lines, and the preview says how much of it.
TEST_F(FileEditor, ALongTextShowsItsFirstWholeLinesAndSaysSo) {
    QByteArray lines;
    for (int i = 1; i <= 200000; ++i)
        lines += "line " + QByteArray::number(i) + " of a long log with words in it\n";
    FileEditorPopover popover(node(file("long.log", lines)));
    ASSERT_EQ(popover.loadState(), State::quickLook);
    auto* preview = qobject_cast<FilePreview*>(popover.readOnlyView());
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->kind(), FilePreview::Kind::text);
    popover.show();
    const QString shown = preview->findChild<QPlainTextEdit*>("previewText")->toPlainText();
    const qsizetype shownLines = shown.count(u'\n');
    EXPECT_GT(shownLines, 1000);
    EXPECT_TRUE(shown.endsWith(" of a long log with words in it\n")) << shown.right(40).toStdString();
    EXPECT_TRUE(lines.startsWith(shown.toUtf8()));
    auto* note = preview->findChild<QLabel*>("previewPartial");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QLocale().toString(shownLines))) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(QLocale().formattedDataSize(lines.size())));

    // A start with one line end or none says what it holds in words true for it.
    const QLocale locale;
    const QByteArray firstLine = QByteArray(300 * 1024 - 1, 'f') + '\n';
    const struct {
        const char* name;
        QByteArray content;
        qsizetype shown;
        QString note;
    } starts[] = {
        {"one-line.log", QByteArray(600 * 1024, 'o'), FilePreview::kTextPreviewBytes,
         QStringLiteral(
             "Only the start of this file is shown: its first %1 of %2, all within its first line, "
             "which goes on past them.")
             .arg(locale.formattedDataSize(FilePreview::kTextPreviewBytes),
                  locale.formattedDataSize(600 * 1024))},
        {"two-lines.log", firstLine + QByteArray(400 * 1024, 's') + '\n', firstLine.size(),
         QStringLiteral("Only the start of this file is shown: its first line, %1 of %2.")
             .arg(locale.formattedDataSize(firstLine.size()), locale.formattedDataSize(700 * 1024 + 1))},
    };
    for (const auto& start : starts) {
        FilePreview preview(file(start.name, start.content));
        ASSERT_EQ(preview.kind(), FilePreview::Kind::text) << start.name;
        EXPECT_EQ(preview.findChild<QPlainTextEdit*>("previewText")->toPlainText().size(), start.shown)
            << start.name;
        ASSERT_TRUE(preview.findChild<QLabel*>("previewPartial")) << start.name;
        EXPECT_EQ(preview.findChild<QLabel*>("previewPartial")->text(), start.note) << start.name;
    }

    // A text that fits, to its last byte, is shown whole and says nothing more.
    for (const qint64 size : {qint64(100), FilePreview::kTextPreviewBytes}) {
        FilePreview whole(file("whole.log", QByteArray(size - 1, 'w') + "\n"));
        ASSERT_EQ(whole.kind(), FilePreview::Kind::text);
        EXPECT_FALSE(whole.findChild<QLabel*>("previewPartial")) << size;
        EXPECT_EQ(whole.findChild<QPlainTextEdit*>("previewText")->toPlainText().size(), size) << size;
    }
}

} // namespace
} // namespace corvane::test
