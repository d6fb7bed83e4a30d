// Measures a build-data scan of registered projects: every project has sources, a project file, its own
// DerivedData folder and a global DerivedData folder linked through its workspace with a built app, and
// an archive. The small files are split evenly between the two DerivedData folders of every project.
// Prints the tree, then one line per figure (median of the runs; the file cache is warm after the tree is
// written, as it is for a user who just built).
// Usage: BuildDataScanBenchmark [projects, default 20] [files in all, default 200000] [runs, default 5]
#include "BuildData/FormattedByteCount.h"
#include "BuildData/XcodeBuildDataCleaner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace corvane;

namespace {

// Ends the process with status 1 on the first failure, so callers carry no error paths. Being a
// plain function and not assert, it evaluates its argument in release builds too, which matters
// because callers put the mkpath and write calls themselves inside it.
void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

// The parent folder must already exist. An existing file is truncated, and a short write counts as
// a failure, so the tree has exactly the bytes asked for.
void writeFile(const QString& path, const QByteArray& bytes) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    require(descriptor >= 0, "create a file");
    require(::write(descriptor, bytes.constData(), size_t(bytes.size())) == bytes.size(), "write a file");
    ::close(descriptor);
}

// The body goes in verbatim: callers pass complete key and value elements, already valid as XML,
// ending in a newline.
QByteArray xmlPlist(const QString& body) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n") +
            body + QStringLiteral("</dict>\n</plist>\n"))
        .toUtf8();
}

// `files` small files in folders of 100 below `folder`.
void fillWithFiles(const QString& folder, int files) {
    const QByteArray bytes(100, 'o');
    for (int index = 0; index < files; ++index) {
        const QString module = folder + QStringLiteral("/Module%1").arg(index / 100);
        // Makes each folder once, when its first file comes up: index 250 goes to
        // Module2/file50.o, and Module2 was made at index 200.
        if (index % 100 == 0)
            require(QDir().mkpath(module), "make a module folder");
        writeFile(module + QStringLiteral("/file%1.o").arg(index % 100), bytes);
    }
}

// Sorts its own copy, so the caller's run order stays. An even count gives the upper middle value:
// of 4 runs, the third fastest. The list must not be empty, which main ensures by requiring at
// least one run.
double medianMs(QList<double> times) {
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int projectCount = argc > 1 ? std::atoi(argv[1]) : 20;
    const int fileCount = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    // atoi turns text that is no number into 0, which is rejected here. This must come before the
    // division by projectCount below, and two files per project keep perFolder at 1 or more.
    require(projectCount > 0 && fileCount >= 2 * projectCount && runs > 0, "sensible arguments");

    QTemporaryDir root;
    require(root.isValid(), "a temporary folder");
    const QString home = root.path() + QStringLiteral("/home");
    const QString derivedData = home + QStringLiteral("/Library/Developer/Xcode/DerivedData");
    const QString archives = home + QStringLiteral("/Library/Developer/Xcode/Archives/2024-05-01");
    require(QDir().mkpath(archives), "the archive folder");

    QElapsedTimer setup;
    setup.start();
    QList<XcodeBuildDataProjectReference> projects;
    // Integer division drops the remainder: 1000 files over 3 projects give 333, then 166 per
    // folder, so 996 files are written.
    const int perFolder = fileCount / projectCount / 2;
    for (int index = 0; index < projectCount; ++index) {
        const QString name = QStringLiteral("Project%1").arg(index);
        const QString folder = root.path() + QStringLiteral("/projects/") + name;
        const QString identifier = QStringLiteral("com.example.project%1").arg(index);
        require(QDir().mkpath(folder + QStringLiteral("/App.xcodeproj")), "a project folder");
        require(QDir().mkpath(folder + QStringLiteral("/Sources/Feature")), "a source folder");
        for (int source = 0; source < 50; ++source)
            writeFile(folder + QStringLiteral("/Sources/Feature/File%1.swift").arg(source),
                      "import Foundation\n");
        writeFile(folder + QStringLiteral("/App.xcodeproj/project.pbxproj"),
                  QStringLiteral("PRODUCT_BUNDLE_IDENTIFIER = %1;\n").arg(identifier).toUtf8());
        fillWithFiles(folder + QStringLiteral("/DerivedData/Build/Intermediates.noindex"), perFolder);

        const QString workspace = derivedData + QStringLiteral("/%1-abcdef%2").arg(name).arg(index);
        require(QDir().mkpath(workspace + QStringLiteral("/Build/Products/Debug/App.app/Contents")),
                "a workspace");
        // The path must name the same project folder that is handed to the scan in the reference
        // below; the global folder's own name holds only the project's name and index.
        writeFile(
            workspace + QStringLiteral("/info.plist"),
            xmlPlist(
                QStringLiteral("<key>WorkspacePath</key><string>%1/App.xcodeproj</string>\n").arg(folder)));
        writeFile(
            workspace + QStringLiteral("/Build/Products/Debug/App.app/Contents/Info.plist"),
            xmlPlist(
                QStringLiteral("<key>CFBundleIdentifier</key><string>%1.app</string>\n").arg(identifier)));
        fillWithFiles(workspace + QStringLiteral("/Build/Intermediates.noindex"), perFolder);

        const QString archive = archives + QStringLiteral("/%1.xcarchive").arg(name);
        require(QDir().mkpath(archive), "an archive");
        // Carries the same bundle identifier as project.pbxproj, whereas the built app above has
        // it with ".app" appended.
        writeFile(
            archive + QStringLiteral("/Info.plist"),
            xmlPlist(QStringLiteral("<key>ApplicationProperties</key><dict><key>CFBundleIdentifier</key>"
                                    "<string>%1</string></dict>\n")
                         .arg(identifier)));
        projects.append({QUuid::createUuid(), name, folder});
    }
    // Counts what was really written, after the rounding of perFolder, and not what was asked for.
    const int buildFiles = perFolder * 2 * projectCount;
    // The 54 are 50 Swift sources, project.pbxproj and three property lists: workspace, built app
    // and archive.
    std::printf(
        "tree: %d projects, %d small build files (+%d sources and property lists), written in %.1f s\n",
        projectCount, buildFiles, projectCount * 54, setup.nsecsElapsed() / 1e9);

    // Takes the temporary home, so the DerivedData and Archives folders built above have to lie
    // below it.
    const XcodeBuildDataCleaner cleaner(home);
    QList<double> times;
    XcodeBuildDataScanReport report;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // Only the scan is timed. Each run replaces the report, so the checks and totals below
        // describe the last one.
        report = cleaner.scan(projects);
        times.append(timer.nsecsElapsed() / 1e6);
    }
    qint64 total = 0;
    for (const auto& artifact : report.artifacts)
        total += artifact.byteCount;
    // One item each for the project's own DerivedData, the global one and the archive, so 20
    // projects give 60. A scan that missed or split something stops here before its time is
    // printed.
    require(report.artifacts.size() == 3 * projectCount, "three items per project");
    const double median = medianMs(times);
    std::printf("items found: %lld, %s\n", static_cast<long long>(report.artifacts.size()),
                qPrintable(formattedByteCount(total)));
    std::printf("scan, median of %d: %.1f ms (fastest %.1f ms)\n", runs, median,
                *std::min_element(times.begin(), times.end()));
    // The median is in milliseconds, hence the division: 200000 files in 400 ms make 500000 per
    // second. Sources and property lists are left out of the count.
    std::printf("files per second: %.0f\n", buildFiles / (median / 1000.0));
    return 0;
}
