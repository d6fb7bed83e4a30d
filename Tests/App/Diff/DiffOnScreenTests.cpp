#include "Diff/CodeEditor.h"
#include "Diff/DiffPane.h"
#include "Diff/FileEditorPopover.h"
#include "Diff/FilePreview.h"
#include "Diff/FileTree.h"
#include "Diff/FileTreeView.h"
#include "Diff/GitChangeBadge.h"
#include "Diff/GitDiffPreviewPopover.h"
#include "Diff/SystemColours.h"
#include "DiffTestSupport.h"
#include "Kit/CorvaneTheme.h"
#include "Support/OnScreenLook.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <tuple>
#include <utility>

namespace corvane::test {
namespace {

// The change-set popover as a real X server draws it (Xvfb, see the CMake list); offscreen these skip.
class DiffOnScreenTest : public DiffRepositoryTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as DiffOnScreen)";
        DiffRepositoryTest::SetUp();
        original = QApplication::palette();
    }
    void TearDown() override { QApplication::setPalette(original); }

    QPalette original;
};

// The tree's node of the file at `relative` in the repository at `root`.
BridgeInspectorFileNode fileNode(const QString& root, const QString& relative) {
    BridgeInspectorFileNode node;
    node.id = node.path = root + u'/' + relative;
    node.rootPath = root;
    node.name = relative.section(u'/', -1);
    node.relativePath = relative;
    return node;
}

TEST_F(DiffOnScreenTest, TheChangeSetPopoverShowsItsListAndDiffInBothPalettes) {
    QByteArray text;
    for (int i = 1; i <= 30; ++i)
        text += "let value" + QByteArray::number(i) + " = compute(" + QByteArray::number(i) + ")\n";
    const QString root =
        makeRepository(QStringLiteral("repo"), {{QStringLiteral("Sources/App/Model.swift"), text},
                                                {QStringLiteral("README.md"), "# Title\n"}});
    QByteArray changed = text;
    changed.replace("value3 = compute(3)", "value3 = compute(3) + offset")
        .replace("value25 = compute(25)\n",
                 "value25 = compute(25)\n\tlet extra = true\n    let more = true\n");
    writeFile(root + "/Sources/App/Model.swift", changed);
    writeFile(root + "/README.md", "# Title\n\nMore words.\n");
    writeFile(root + "/notes.txt", "new\n");
    const QList<BridgeGitScopedChange> changes{
        {"Sources/App/Model.swift", " M", BridgeGitChangeScope::workingTree, "M",
         BridgeGitChangeKind::modified},
        {"README.md", " M", BridgeGitChangeScope::workingTree, "M", BridgeGitChangeKind::modified},
        {"notes.txt", "??", BridgeGitChangeScope::untracked, "?", BridgeGitChangeKind::untracked},
        {"newfolder/", "??", BridgeGitChangeScope::untracked, "?", BridgeGitChangeKind::untracked},
    };
    writeFile(root + "/newfolder/a.txt", "new\n");

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkTestPalette() : original);
        GitDiffPreviewPopover popover({root, changes}, {});
        popover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover, otherProcessWait));
        ASSERT_TRUE(
            waitUntil([&] { return popover.contentView()->pane()->state() == DiffPane::State::diff; }));
        ASSERT_TRUE(waitForSteadyLook(&popover));
        const QImage shot = popover.grab().toImage();
        const QString file =
            QDir::currentPath() + (dark ? "/diff-popover-dark.png" : "/diff-popover-light.png");
        ASSERT_TRUE(shot.save(file)) << file.toStdString();

        EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(850, 520));
        auto* list = popover.findChild<QScrollArea*>("changeList");
        ASSERT_TRUE(list);
        EXPECT_EQ(list->width(), 190);
        // Below the last row the list shows its surface colour, right of it the raised detail side.
        const qreal ratio = shot.devicePixelRatio();
        const QColor surface = CorvaneTheme::color(CorvaneTheme::Colour::surface, dark);
        EXPECT_LT(colourDistance(shot.pixelColor(QPoint(95, 500) * ratio), surface), 12);
        EXPECT_GT(colourDistance(shot.pixelColor(QPoint(95, 500) * ratio),
                                 shot.pixelColor(QPoint(400, 20) * ratio)),
                  0);
        // Both hunks have their buttons in view, inside the popover's right edge.
        int inView = 0;
        for (QPushButton* button : popover.findChildren<QPushButton*>("stageHunkButton")) {
            if (button->isVisible()) {
                ++inView;
                EXPECT_LE(button->mapTo(&popover, QPoint(button->width(), 0)).x(), 850);
            }
        }
        EXPECT_EQ(inView, 2);
    }
}

// The colour a picture shows most of: the ground its texts lie on.
QColor commonestColour(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb commonest = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(commonest, most) = std::pair(it.key(), it.value());
    return QColor::fromRgb(commonest);
}

// Each colour the file editor draws code in keeps its hue and reads at 4.5:1 on the editor's ground as
// drawn, in the light look and in Adwaita dark (the bright system hues read 2.2 to 4.1 on white); and
// every status letter of the files tab reads on its badge, measured from the pixels.
TEST_F(DiffOnScreenTest, TheEditorsColoursAndTheFilesTabsLettersReadInTheLightLookAndAdwaitaDark) {
    const QString root =
        makeRepository(QStringLiteral("repo"), {{QStringLiteral("main.swift"), "let a = 1\n"},
                                                {QStringLiteral("old.txt"), "old\n"},
                                                {QStringLiteral("data.json"), "{}\n"}});
    writeFile(
        root + "/main.swift",
        "// a note\nimport Foundation\nlet text: String = \"hello\"\nlet count = 42\nvar flag = true\n");
    writeFile(root + "/data.json", "{\"name\": \"value\", \"count\": 3, \"on\": false}\n");
    QFile::remove(root + "/old.txt");
    writeFile(root + "/new.txt", "new\n");
    const struct {
        const char* name;
        QPalette palette;
    } looks[] = {{"light", lightLookPalette()}, {"adwaita-dark", adwaitaDarkPalette()}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        QApplication::setPalette(look.palette);
        for (const char* fileName : {"main.swift", "data.json"}) {
            SCOPED_TRACE(fileName);
            BridgeInspectorFileNode node;
            node.id = node.path = root + u'/' + QString::fromLatin1(fileName);
            node.rootPath = root;
            node.name = node.relativePath = QString::fromLatin1(fileName);
            FileEditorPopover editor(node);
            editor.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, otherProcessWait));
            ASSERT_TRUE(waitForSteadyLook(&editor));
            CodeEditor* code = editor.editor();
            ASSERT_TRUE(code);
            const QColor ground = commonestColour(code->viewport()->grab().toImage());
            ASSERT_TRUE(editor.grab().save(
                QDir::currentPath() + QStringLiteral("/file-editor-%1-%2.png")
                                          .arg(QLatin1String(look.name), QString::fromLatin1(fileName))));
            const QString text = editor.documentText();
            int coloured = 0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QColor colour = code->colourAt(i);
                if (text[i].isSpace() || colour == code->palette().color(QPalette::Text))
                    continue;
                ++coloured;
                EXPECT_GE(CorvaneTheme::contrast(colour, ground), 4.5)
                    << "\"" << text.mid(i, 8).toStdString() << "\" in " << colour.name().toStdString()
                    << " on " << ground.name().toStdString();
            }
            EXPECT_GT(coloured, 10);
        }
        // Each hue stays its own: keywords blue, strings orange, numbers purple.
        const QPalette& palette = look.palette;
        for (const auto& [role, hue] : {std::pair{SyntaxRole::keyword, SystemColours::blue()},
                                        std::pair{SyntaxRole::string, SystemColours::orange()},
                                        std::pair{SyntaxRole::number, SystemColours::purple()}})
            EXPECT_LE(std::abs(SyntaxHighlighter::colour(role, palette).hslHue() - hue.hslHue()), 12)
                << int(role);

        FileTreeView tab;
        tab.resize(320, 300);
        tab.setItems(loadFileTree(root), {});
        tab.show();
        tab.tree()->expandAll();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab, otherProcessWait));
        ASSERT_TRUE(waitForSteadyLook(&tab));
        const QImage files = tab.tree()->viewport()->grab().toImage();
        ASSERT_TRUE(files.save(QDir::currentPath() +
                               QStringLiteral("/files-tab-letters-%1.png").arg(QLatin1String(look.name))));
        const qreal ratio = files.devicePixelRatio();
        int letters = 0;
        for (int i = 0; i < tab.tree()->topLevelItemCount(); ++i) {
            const QRect row = tab.tree()->visualItemRect(tab.tree()->topLevelItem(i));
            // The capsule at the row's trailing edge, a letter wide.
            const QString name = tab.tree()->topLevelItem(i)->text(0);
            if (name != QLatin1String("main.swift") && name != QLatin1String("new.txt") &&
                name != QLatin1String("data.json"))
                continue;
            ++letters;
            const QSize capsule = GitChangeBadge::capsuleSize(QStringLiteral("M"));
            const QRect badge(row.right() - 10 - capsule.width() + 2,
                              row.center().y() - capsule.height() / 2 + 2, capsule.width() - 4,
                              capsule.height() - 4);
            EXPECT_GE(contrastInPicture(files, QRect(badge.topLeft() * ratio, badge.size() * ratio)), 4.5)
                << name.toStdString();
        }
        EXPECT_EQ(letters, 3);
    }
}

// The preview of a folder whose name is not UTF-8 says why it shows nothing, in its middle and whole in its
// footer, where the error wraps rather than running under the buttons; light and dark.
TEST_F(DiffOnScreenTest, AFolderThatCannotBePreviewedSaysWhyWholeInBothPalettes) {
    BridgeInspectorFileNode folder;
    folder.id = folder.path = env.root() + QStringLiteral("/a-folder-of-sources-and-notes-\uFFFD");
    folder.rootPath = env.root();
    folder.name = folder.relativePath = QStringLiteral("a-folder-of-sources-and-notes-\uFFFD");
    folder.isDirectory = true;
    folder.unreadableName = true;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkTestPalette() : original);
        FileEditorPopover popover(folder);
        popover.resize(680, 520);
        popover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover, otherProcessWait));
        ASSERT_TRUE(waitForSteadyLook(&popover));
        ASSERT_TRUE(
            popover.grab().save(QDir::currentPath() + (dark ? "/unreadable-folder-preview-dark.png"
                                                            : "/unreadable-folder-preview-light.png")));
        const auto* status = popover.findChild<QLabel*>("editorStatus");
        ASSERT_EQ(status->text(), unreadableNameRefusal(folder.name, true));
        const QRect room = status->contentsRect();
        const QRect needed = status->fontMetrics().boundingRect(room.x(), room.y(), room.width(), 10'000,
                                                                Qt::TextWordWrap, status->text());
        EXPECT_LE(needed.height(), room.height()) << "the footer's error is cut below";
        EXPECT_LE(needed.width(), room.width()) << "the footer's error is cut at the right";
    }
}

TEST_F(DiffOnScreenTest, TheEditorColoursItsTextAndTheFilesTabShowsItsBadges) {
    const QString root =
        makeRepository(QStringLiteral("repo"), {{QStringLiteral("Sources/main.swift"), "let a = 1\n"},
                                                {QStringLiteral("package.json"), "{}\n"}});
    writeFile(root + "/Sources/main.swift",
              "// entry point\nimport Foundation\n\nlet greeting: String = \"hello\"\nfunc main() {\n"
              "    if greeting.isEmpty { return }\n\tprint(greeting, 42)\n}\n");
    writeFile(root + "/notes.txt", "new\n");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkTestPalette() : original);
        BridgeInspectorFileNode node = fileNode(root, QStringLiteral("Sources/main.swift"));
        node.change =
            BridgeGitFileChange{QStringLiteral("Sources/main.swift"), QStringLiteral(" M"), std::nullopt};
        FileEditorPopover editor(node);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, otherProcessWait));
        ASSERT_TRUE(waitForSteadyLook(&editor));
        const QImage shot = editor.grab().toImage();
        ASSERT_TRUE(
            shot.save(QDir::currentPath() + (dark ? "/file-editor-dark.png" : "/file-editor-light.png")));
        EXPECT_EQ(editor.editor()->colourAt(editor.documentText().indexOf("import")),
                  SyntaxHighlighter::colour(SyntaxRole::keyword, editor.editor()->palette()));

        FileTreeView tab;
        tab.resize(320, 300);
        tab.setItems(loadFileTree(root), {});
        tab.show();
        tab.tree()->expandAll();
        ASSERT_TRUE(waitForSteadyLook(&tab));
        const QImage files = tab.grab().toImage();
        ASSERT_TRUE(
            files.save(QDir::currentPath() + (dark ? "/files-tab-dark.png" : "/files-tab-light.png")));
        // The badge of the untracked file sits inside the tab, at its trailing edge.
        const QRect row = tab.tree()->visualItemRect(tab.tree()->topLevelItem(1));
        EXPECT_EQ(tab.tree()->topLevelItem(1)->text(0), "notes.txt");
        EXPECT_LE(row.right(), tab.tree()->viewport()->width());
    }
}

// A C++ file opened in the editor: its "#include" lines are no comments, so what follows keeps its
// colours (the included name a string's, a keyword a keyword's), and its "//" comment is grey to its
// line's end only; a URL in a string stays the string's and an apostrophe in a comment opens none.
// Light and dark, pictured.
TEST_F(DiffOnScreenTest, ACppFileKeepsItsColoursAfterItsIncludes) {
    const QString root = makeRepository(QStringLiteral("repo"), {{QStringLiteral("main.cpp"), "int a;\n"}});
    writeFile(
        root + "/main.cpp",
        "#include \"config.h\"\n#include <vector>\n\n// the entry point, it's here\nstatic int run() {\n"
        "    auto site = \"https://example.org/a\"; open(site);\n"
        "    return 42; // the answer\n}\n");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkTestPalette() : original);
        FileEditorPopover editor(fileNode(root, QStringLiteral("main.cpp")));
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, otherProcessWait));
        ASSERT_TRUE(waitForSteadyLook(&editor));
        ASSERT_TRUE(editor.grab().toImage().save(
            QDir::currentPath() + (dark ? "/file-editor-cpp-dark.png" : "/file-editor-cpp-light.png")));
        const QString text = editor.documentText();
        const QPalette& palette = editor.editor()->palette();
        const auto colourOf = [&](const char* part) {
            return editor.editor()->colourAt(text.indexOf(QString::fromLatin1(part)));
        };
        EXPECT_EQ(colourOf("\"config.h\""), SyntaxHighlighter::colour(SyntaxRole::string, palette));
        for (const char* keyword : {"static", "return"})
            EXPECT_EQ(colourOf(keyword), SyntaxHighlighter::colour(SyntaxRole::keyword, palette)) << keyword;
        EXPECT_EQ(colourOf("42"), SyntaxHighlighter::colour(SyntaxRole::number, palette));
        for (const char* comment : {"// the entry point", "point", "// the answer"})
            EXPECT_EQ(colourOf(comment), SyntaxHighlighter::colour(SyntaxRole::comment, palette)) << comment;
        EXPECT_NE(colourOf("#include"), SyntaxHighlighter::colour(SyntaxRole::comment, palette));
        EXPECT_NE(colourOf("}"), SyntaxHighlighter::colour(SyntaxRole::comment, palette));
        // A URL's slashes are the string's, and the apostrophe in the comment opens no string.
        EXPECT_EQ(colourOf("//example"), SyntaxHighlighter::colour(SyntaxRole::string, palette));
        EXPECT_NE(colourOf("open(site)"), SyntaxHighlighter::colour(SyntaxRole::comment, palette));
        EXPECT_NE(colourOf("static int"), SyntaxHighlighter::colour(SyntaxRole::string, palette));
    }
}

// Files whose comments and strings trip a lexer that does not know them, each in both palettes: a YAML
// value with an apostrophe and its comment after it, a Makefile's comment with an apostrophe, a script's
// regular expression holding slashes before a comment, and prose, which is not coloured at all.
TEST_F(DiffOnScreenTest, EachLanguagesCommentsAndStringsKeepTheirColours) {
    const struct {
        const char* name;
        QByteArray content;
        std::vector<std::pair<const char*, std::optional<SyntaxRole>>> parts;
    } files[] = {
        {"config.yaml",
         "# don't edit by hand\ntitle: it's here # the title\nname: 'a # b'\ncount: 42\n",
         {{"# don't", SyntaxRole::comment},
          {"it's here", std::nullopt},
          {"# the title", SyntaxRole::comment},
          {"'a # b'", SyntaxRole::string},
          {"42", SyntaxRole::number}}},
        {"Makefile",
         "# don't run as root\nall: build # it's the default\n\techo \"done\"\n",
         {{"# don't", SyntaxRole::comment}, {"all: build", std::nullopt}, {"# it's", SyntaxRole::comment}}},
        {"split.js",
         "const parts = path.split(/\\//); // return 42 if none\nreturn parts.length / 2\n",
         {{"/\\//", SyntaxRole::string},
          {"// return 42", SyntaxRole::comment},
          {"42 if", SyntaxRole::comment},
          {"\nreturn", SyntaxRole::keyword},
          {"2\n", SyntaxRole::number}}},
        {"deploy.sh",
         "cat <<EOF\nIt's the note # kept\nEOF\nif true; then echo 42; fi # it runs\n",
         {{"It's the note # kept\nEOF", SyntaxRole::string},
          {"# it runs", SyntaxRole::comment},
          {"42", SyntaxRole::number}}},
        {"notes.txt",
         "It's John's \"book\" // page 42, if found\n",
         {{"It's", std::nullopt}, {"\"book\"", std::nullopt}, {"// page 42", std::nullopt}}},
    };
    for (const auto& file : files) {
        const QString root = makeRepository(QStringLiteral("repo-") + QString::fromLatin1(file.name),
                                            {{QString::fromLatin1(file.name), file.content}});
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(file.name) + (dark ? " dark" : " light"));
            QApplication::setPalette(dark ? darkTestPalette() : original);
            FileEditorPopover editor(fileNode(root, QString::fromLatin1(file.name)));
            editor.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, otherProcessWait));
            ASSERT_TRUE(waitForSteadyLook(&editor));
            ASSERT_TRUE(editor.grab().toImage().save(
                QDir::currentPath() +
                QStringLiteral("/file-editor-%1-%2.png")
                    .arg(QString::fromLatin1(file.name).replace(u'.', u'-'), dark ? "dark" : "light")));
            const QString text = editor.documentText();
            const QPalette& palette = editor.editor()->palette();
            const QColor plain = palette.color(QPalette::Text);
            for (const auto& [part, role] : file.parts) {
                const qsizetype start = text.indexOf(QString::fromLatin1(part));
                ASSERT_GE(start, 0) << part;
                for (qsizetype at = start; at < start + qsizetype(qstrlen(part)); ++at) {
                    if (text[at].isSpace())
                        continue;
                    EXPECT_EQ(editor.editor()->colourAt(at),
                              role ? SyntaxHighlighter::colour(*role, palette) : plain)
                        << part << " at " << at - start;
                }
            }
        }
    }
}

TEST_F(DiffOnScreenTest, APartialTextPreviewSaysSoAboveItsText) {
    QByteArray lines;
    for (int i = 1; i <= 40000; ++i)
        lines += "line " + QByteArray::number(i) + " of a long log with some words in it\n";
    const QString path = env.root() + "/long.log";
    writeFile(path, lines);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkTestPalette() : original);
        FilePreview preview(path);
        preview.resize(640, 420);
        preview.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview, otherProcessWait));
        ASSERT_TRUE(waitForSteadyLook(&preview));
        const QImage shot = preview.grab().toImage();
        ASSERT_TRUE(shot.save(QDir::currentPath() +
                              (dark ? "/partial-preview-dark.png" : "/partial-preview-light.png")));
        auto* note = preview.findChild<QLabel*>("previewPartial");
        ASSERT_TRUE(note);
        EXPECT_TRUE(note->isVisible());
        // The whole sentence fits the pane's width: it wraps instead of running past the edge.
        EXPECT_LE(note->mapTo(&preview, QPoint(note->width(), 0)).x(), preview.width());
        EXPECT_LT(note->mapTo(&preview, QPoint(0, 0)).y(),
                  preview.findChild<QWidget*>("previewText")->mapTo(&preview, QPoint(0, 0)).y());
    }
}

// The list of a file staged in part says which row is the index's copy and which the working tree's, and
// an untracked binary file is shown as the files tab shows one, under the line that says why: both read
// whole in the popover's narrow list and its detail side, in both palettes.
TEST_F(DiffOnScreenTest, TheRowsOfAFileStagedInPartAndAnUntrackedBinaryFileInBothPalettes) {
    const QString root = makeRepository(QStringLiteral("repo"), {{QStringLiteral("committed.txt"), "one\n"}});
    writeFile(root + "/committed.txt", "one\ntwo\n");
    bash(QStringLiteral("git add committed.txt"), root);
    writeFile(root + "/committed.txt", "one\ntwo\nthree\n");
    writeFile(root + "/blob.bin", QByteArray("ab\0cd\n", 6).repeated(400));
    const QList<BridgeGitScopedChange> changes{
        {"committed.txt", "MM", BridgeGitChangeScope::staged, "M", BridgeGitChangeKind::modified},
        {"committed.txt", "MM", BridgeGitChangeScope::workingTree, "M", BridgeGitChangeKind::modified},
        {"blob.bin", "??", BridgeGitChangeScope::untracked, "?", BridgeGitChangeKind::untracked},
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QApplication::setPalette(dark ? darkTestPalette() : original);
        GitDiffPreviewPopover popover({root, changes}, {});
        popover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover, otherProcessWait));
        DiffPane* pane = popover.contentView()->pane();
        ASSERT_TRUE(waitUntil([&] { return pane->state() == DiffPane::State::diff; }));
        ASSERT_TRUE(waitForSteadyLook(&popover));
        ASSERT_TRUE(popover.grab().toImage().save(QDir::currentPath() + "/diff-scopes-" + look + ".png"));

        QList<QWidget*> rows = popover.findChildren<QWidget*>("changeRow");
        std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        ASSERT_EQ(rows.size(), 3);
        QTest::mouseClick(rows[2], Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return pane->state() == DiffPane::State::file; }));
        ASSERT_TRUE(waitForSteadyLook(&popover));
        ASSERT_TRUE(popover.grab().toImage().save(QDir::currentPath() + "/diff-binary-" + look + ".png"));
        auto* note = pane->findChild<QLabel*>("diffFileNote");
        auto* open = pane->findChild<QPushButton*>("previewOpenExternally");
        ASSERT_TRUE(note && open);
        EXPECT_TRUE(note->isVisible() && open->isVisible());
        EXPECT_GE(note->height(), note->heightForWidth(note->width()));
        // The Open button lies wholly inside the popover, below the note.
        const QRect button(open->mapTo(&popover, QPoint()), open->size());
        EXPECT_TRUE(popover.rect().contains(button));
        EXPECT_GT(button.top(), note->mapTo(&popover, QPoint(0, note->height())).y());
    }
}

} // namespace
} // namespace corvane::test
