/*
 * Checks how lines printed by a script are turned into file attachments. One function reads a
 * single line and yields nothing, an attachment, or a note on why the file was refused; the other
 * goes through a whole stream, keeps the ordinary lines and collects the attachments. A scan
 * object passed to each call carries what was already attached and noted from one stream to the
 * next. The fixture lays out real files, links and a pipe, because the rules depend on what a path
 * leads to on disk.
 */
#include "Runtime/ScriptRuns/ScriptOutputAttachments.h"

#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::test {
namespace {

// A failed `ASSERT` leaves this helper and not the test that called it, so the caller goes on with
// the failure recorded.
void writeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// A project folder with a few files, a sibling whose name begins like it, and a key in the home folder.
class ScriptOutputAttachments : public IsolatedTest {
protected:
    void SetUp() override {
        // Canonical, because accepted attachments come back with their links resolved; a temporary
        // folder reached through a link would otherwise make the expected paths differ.
        root = QFileInfo(env.root()).canonicalFilePath();
        project = root + "/p/app";
        writeFile(project + "/out/report.pdf");
        writeFile(project + "/out/a.txt");
        writeFile(project + "/My File.pdf");
        // The path of `app-x` begins with the whole path of `app`, so a plain string prefix test
        // would count this file as inside the project.
        writeFile(root + "/p/app-x/leak.txt");
        writeFile(QFileInfo(env.home()).canonicalFilePath() + "/.ssh/id_rsa");
        ASSERT_TRUE(
            QFile::link(QFileInfo(env.home()).canonicalFilePath() + "/.ssh/id_rsa", project + "/key"));
        ASSERT_TRUE(QFile::link(project + "/out/report.pdf", project + "/latest.pdf"));
        // A pipe exists and is no folder, yet opening one to read can block until something writes
        // to it.
        ASSERT_EQ(::mkfifo(QFile::encodeName(project + "/pipe").constData(), 0600), 0);
    }

    QString root;
    QString project;
};

struct Expected {
    enum Kind { none, attachment, note } kind;
    QString value; // the file name and path of an attachment ("name|path"), or the note
};

TEST_F(ScriptOutputAttachments, ALineIsADirectiveOnlyWhenItNamesARegularFileInsideTheProject) {
    // Cleaned but not resolved: a note quotes the path as the line named it, so `key` is reported
    // as the link in the project and not as the file behind it.
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString ignored = "Attachment directive ignored: ";
    // Quotes come off as a pair: a lone `'` before `out/a.txt` stays part of the name, which is
    // then not found. The prefix is case-sensitive and must come first after any blanks, so even a
    // colour sequence in front leaves an ordinary line.
    const std::vector<std::pair<QString, Expected>> cases = {
        {"CORVANE_ATTACH:out/report.pdf",
         {Expected::attachment, "report.pdf|" + project + "/out/report.pdf"}},
        {"  TELEGRAM_ATTACH:   'My File.pdf'   ",
         {Expected::attachment, "My File.pdf|" + project + "/My File.pdf"}},
        {"CORVANE_ATTACH:\"" + project + "/out/a.txt\"",
         {Expected::attachment, "a.txt|" + project + "/out/a.txt"}},
        {"CORVANE_ATTACH:./out/../out/a.txt", {Expected::attachment, "a.txt|" + project + "/out/a.txt"}},
        // A link inside the project to a file inside it is sent as the file it leads to, under its own name.
        {"CORVANE_ATTACH:latest.pdf", {Expected::attachment, "latest.pdf|" + project + "/out/report.pdf"}},
        {"CORVANE_ATTACH:out/report.pdf\r",
         {Expected::attachment, "report.pdf|" + project + "/out/report.pdf"}},
        {"CORVANE_ATTACH:", {Expected::note, ignored + "empty path."}},
        {"CORVANE_ATTACH:   ", {Expected::note, ignored + "empty path."}},
        {"CORVANE_ATTACH:\"\"", {Expected::note, ignored + "empty path."}},
        {"CORVANE_ATTACH:\"", {Expected::note, ignored + "empty path."}},
        {"CORVANE_ATTACH:out",
         {Expected::note, ignored + "directory paths are not supported (" + project + "/out)"}},
        {"CORVANE_ATTACH:'out/a.txt",
         {Expected::note, ignored + "file not found at " + project + "/'out/a.txt"}},
        {"CORVANE_ATTACH:missing.txt",
         {Expected::note, ignored + "file not found at " + project + "/missing.txt"}},
        // What a build log must never send: files outside the project, however they are reached.
        {"CORVANE_ATTACH:~/.ssh/id_rsa",
         {Expected::note,
          ignored + "only files inside the project folder can be attached (" + home + "/.ssh/id_rsa)"}},
        {"CORVANE_ATTACH:../app-x/leak.txt",
         {Expected::note,
          ignored + "only files inside the project folder can be attached (" + root + "/p/app-x/leak.txt)"}},
        {"CORVANE_ATTACH:key",
         {Expected::note,
          ignored + "only files inside the project folder can be attached (" + project + "/key)"}},
        {"CORVANE_ATTACH:pipe",
         {Expected::note, ignored + "only regular files can be attached (" + project + "/pipe)"}},
        {"corvane_attach:out/report.pdf", {Expected::none, {}}},
        {"see CORVANE_ATTACH:out/report.pdf", {Expected::none, {}}},
        {"\x1b[32mCORVANE_ATTACH:out/report.pdf", {Expected::none, {}}},
        {"   ", {Expected::none, {}}},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line.toStdString());
        const auto directive = parseCustomCommandAttachmentDirective(line, project);
        switch (expected.kind) {
        case Expected::none:
            EXPECT_FALSE(directive);
            break;
        case Expected::note:
            ASSERT_TRUE(directive);
            // `std::get` throws when the variant holds the other alternative, so an attachment
            // where a note is expected fails the test as well.
            EXPECT_EQ(std::get<CustomCommandAttachmentNote>(*directive).text, expected.value);
            break;
        case Expected::attachment: {
            ASSERT_TRUE(directive);
            const auto& attachment = std::get<BridgeSurfaceAttachment>(*directive);
            EXPECT_EQ(attachment.fileName + "|" + attachment.fileURL.toLocalFile(), expected.value);
            break;
        }
        }
    }
}

TEST_F(ScriptOutputAttachments, TheProjectFolderIsComparedAfterItsOwnLinksAreResolved) {
    // The project registered through a link: files inside it are still inside.
    ASSERT_TRUE(QFile::link(project, root + "/linked"));
    const auto directive =
        parseCustomCommandAttachmentDirective("CORVANE_ATTACH:out/a.txt", root + "/linked");
    ASSERT_TRUE(directive);
    EXPECT_EQ(std::get<BridgeSurfaceAttachment>(*directive).fileURL.toLocalFile(), project + "/out/a.txt");
}

TEST_F(ScriptOutputAttachments, BothStreamsOfARunAttachAFileOnceAndKeepEveryOtherLine) {
    CustomCommandAttachmentScan scan;
    // Directive lines go together with their line ends, and the remaining lines keep their own
    // `\r\n` or `\n`. `out` is a folder, so its line leaves the text too but becomes a note.
    const auto out = extractCustomCommandAttachments(
        "building\r\nCORVANE_ATTACH:out/report.pdf\r\n\r\nCORVANE_ATTACH:out\ndone\n", project, scan);
    EXPECT_EQ(out.text, "building\r\n\r\ndone\n");
    ASSERT_EQ(out.attachments.size(), 1);
    EXPECT_EQ(out.attachments[0].fileName, "report.pdf");

    // The first two lines both lead to the report already taken from the other stream, which
    // leaves `a.txt` as the one new file. The last line has no line end and is still read as a
    // directive.
    const auto err = extractCustomCommandAttachments(
        "TELEGRAM_ATTACH:./out/../out/report.pdf\nCORVANE_ATTACH:latest.pdf\nCORVANE_ATTACH:out/a.txt\n"
        "CORVANE_ATTACH:",
        project, scan);
    EXPECT_EQ(err.text, "");
    ASSERT_EQ(err.attachments.size(), 1) << "the same file again, directly or through a link, is dropped";
    EXPECT_EQ(err.attachments[0].fileName, "a.txt");
    // Notes add up over both calls in the order met: the folder from the first stream, the empty
    // path from the second.
    EXPECT_EQ(scan.notes, (QStringList{"Attachment directive ignored: directory paths are not supported (" +
                                           project + "/out)",
                                       "Attachment directive ignored: empty path."}));

    const QString plain = "\n line one\n\nline two\n\n";
    EXPECT_EQ(extractCustomCommandAttachments(plain, project, scan).text, plain);
}

} // namespace
} // namespace corvane::test
