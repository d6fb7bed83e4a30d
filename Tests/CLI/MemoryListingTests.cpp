#include "CLITestSupport.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QByteArray withoutExportTime(QByteArray bytes) {
    static const QRegularExpression exportedAt(R"("exportedAt" : "[^"]*")");
    return QString::fromUtf8(bytes).replace(exportedAt, R"("exportedAt" : "<now>")").toUtf8();
}

// The listings of a whole memory (search, the tree, the active paths, the export file) and the fixed
// texts, byte for byte as the program printed them before it wrote them as it read the table. The memory
// holds what changes their order and form: a table stored out of path order, a hyphen beside a slash,
// histories, expired and superseded records, ties, compacted and archived texts, long texts, letters
// outside ASCII and characters JSON escapes.
TEST(MemoryListings, PrintWhatTheyAlwaysPrinted) {
    IsolatedEnvironment env;
    const QString seeded = env.root() + "/seeded";
    const QString empty = env.root() + "/empty";
    QDir().mkpath(seeded);
    QDir().mkpath(empty);
    const CLIRun imported = runCLI({"memory", "import", testSourcePath("MemoryGolden/bundle.cvmem")}, seeded);
    ASSERT_EQ(imported.status, 0) << imported.err.toStdString();

    const QJsonArray cases =
        QJsonDocument::fromJson(fileBytes(testSourcePath("MemoryGolden/expected.json"))).array();
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue& value : cases) {
        const QJsonObject expected = value.toObject();
        const QString name = expected["name"].toString();
        SCOPED_TRACE(name.toStdString());
        const QString project = expected["project"].toString() == "seeded" ? seeded : empty;
        QStringList arguments{"memory"};
        for (const QJsonValue& argument : expected["arguments"].toArray())
            arguments << argument.toString();
        const CLIRun run = runCLI(arguments, project);
        EXPECT_EQ(run.out, expected["out"].toString().replace("<project>", project));
        EXPECT_EQ(run.err, expected["err"].toString().replace("<project>", project));
        EXPECT_EQ(run.status, expected["status"].toInt());
        if (name.startsWith("export") && run.status == 0) {
            const QString file = project + "/out.cvmem";
            EXPECT_EQ(withoutExportTime(fileBytes(file)),
                      fileBytes(testSourcePath("MemoryGolden/" + name + ".cvmem")));
            EXPECT_EQ(unixMode(file), 0600);
            QFile::remove(file);
        }
    }
}

// Agents call these during their turns: the program that loads no Qt answers them itself, so they work
// with nothing beside it.
TEST(MemoryListings, AnsweredWithoutTheFullProgram) {
    IsolatedEnvironment env;
    const QString project = env.root() + "/project";
    const QString alone = env.root() + "/alone/CorvaneCLI";
    QDir().mkpath(project);
    QDir().mkpath(env.root() + "/alone");
    ASSERT_TRUE(QFile::copy(builtProgramPath("CorvaneCLI"), alone));
    ASSERT_EQ(runCLI({"memory", "add", "notes/a", "kept", "--tags", "x"}, project).status, 0);

    const auto runAlone = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(project);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(alone, QStringList{"memory"} + arguments);
        EXPECT_TRUE(process.waitForFinished(30'000));
        return CLIRun{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                      QString::fromUtf8(process.readAllStandardError())};
    };
    for (const QStringList& arguments :
         {QStringList{"topics"}, QStringList{"index"}, QStringList{"search", "kept"}, QStringList{"search"},
          QStringList{"help"}, QStringList{"usage"}, QStringList{}, QStringList{"Read"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CLIRun expected = runCLI(QStringList{"memory"} + arguments, project);
        const CLIRun run = runAlone(arguments);
        EXPECT_EQ(run.out, expected.out);
        EXPECT_EQ(run.err, expected.err);
        EXPECT_EQ(run.status, expected.status);
    }
    const CLIRun exported = runAlone({"export", "out.cvmem"});
    EXPECT_EQ(exported.out, "Exported project memory to " + project + "/out.cvmem\n");
    EXPECT_EQ(exported.err, "");
    EXPECT_TRUE(fileBytes(project + "/out.cvmem").contains("\"notes/a\" : \"kept\""));
}

} // namespace
