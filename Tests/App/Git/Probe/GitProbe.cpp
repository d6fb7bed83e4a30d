// A development probe of the git service: prints what the service makes of a repository as JSON, so it can
// be checked from outside with the real git. Built with the tests, never installed.
//
//   GitProbe snapshot FOLDER [COMMIT-LIMIT]         the repository snapshot (limit 120 by default)
//   GitProbe arguments OPERATION-JSON              the argument list after "git", e.g.
//                                                  '{"operation":"createStash","message":"wip","paths":["a"]}'
//   GitProbe diff ROOT PATH STATUS [SCOPE]          the change's diff ({"diff": null} when there is none)
#include "Git/BridgeGitOperation.h"
#include "Git/GitChangeDiff.h"
#include "Git/GitSnapshotLoader.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

using namespace corvane;

namespace {

int usage() {
    std::fputs("usage: GitProbe snapshot FOLDER [COMMIT-LIMIT]\n"
               "       GitProbe arguments OPERATION-JSON\n"
               "       GitProbe diff ROOT PATH STATUS [staged|workingTree|untracked]\n",
               stderr);
    return 2;
}

int print(const QJsonObject& object) {
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Indented).constData(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString& command = arguments[0];

    if (command == QLatin1String("snapshot") && (arguments.size() == 2 || arguments.size() == 3)) {
        bool ok = true;
        const qint64 limit = arguments.size() == 3 ? arguments[2].toLongLong(&ok) : 120;
        if (!ok || limit < 0)
            return usage();
        return print(loadRepositorySnapshot(arguments[1], limit).toJson());
    }
    if (command == QLatin1String("arguments") && arguments.size() == 2) {
        const QJsonDocument document = QJsonDocument::fromJson(arguments[1].toUtf8());
        const auto operation = gitOperationFromJson(document.object());
        if (!document.isObject() || !operation) {
            std::fputs("GitProbe: not an operation\n", stderr);
            return 2;
        }
        return print({{QStringLiteral("arguments"), QJsonArray::fromStringList(gitArguments(*operation))}});
    }
    if (command == QLatin1String("diff") && (arguments.size() == 4 || arguments.size() == 5)) {
        BridgeGitFileChange change{arguments[2], arguments[3], std::nullopt};
        if (arguments.size() == 5) {
            change.preferredDiffScope = parseBridgeGitChangeScope(arguments[4]);
            if (!change.preferredDiffScope)
                return usage();
        }
        const auto diff = loadChangeDiff(arguments[1], change);
        return print({{QStringLiteral("diff"),
                       diff.text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(diff.text)}});
    }
    return usage();
}
