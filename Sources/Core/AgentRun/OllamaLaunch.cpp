/*
 * Builds the argument list that starts an agent through Ollama, and finds the ollama executable at
 * fixed paths first, then through a shell.
 */
#include "AgentRun/OllamaLaunch.h"

#include "Process/ExecutablePath.h"

#include <QFileInfo>

namespace corvane {

QStringList ollamaLaunchArguments(const QString& agent, const std::optional<QString>& model,
                                  const QStringList& arguments) {
    QStringList result{QStringLiteral("launch"), agent};
    // A blank model counts as none, so "--model" is never followed by an empty argument.
    if (model && !model->trimmed().isEmpty())
        result << QStringLiteral("--model") << model->trimmed();
    result << QStringLiteral("-y") << QStringLiteral("--") << arguments;
    return result;
}

std::optional<QString> ollamaExecutablePath() {
    for (const char* candidate : {"/opt/homebrew/bin/ollama", "/usr/local/bin/ollama",
                                  "/Applications/Ollama.app/Contents/Resources/ollama", "/usr/bin/ollama"}) {
        const QFileInfo info(QString::fromLatin1(candidate));
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    // A login and interactive shell reads the user's profile files, so a PATH set there counts.
    // The closing "true" makes a failed lookup end with status 0 and no output.
    return executablePathFromLookupCommand(
        QStringLiteral("/bin/zsh"),
        {QStringLiteral("-lic"),
         QStringLiteral("whence -p ollama 2>/dev/null || command -v ollama 2>/dev/null || true")},
        std::chrono::seconds(5));
}

} // namespace corvane
