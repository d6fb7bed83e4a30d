/*
 * Puts one input through two parsers. Read as JSON, an array of commands is decoded, encoded and
 * decoded again, and the two lists are compared field by field; read as plain text, it is split
 * into script arguments whose length is checked. Input that either parser turns down is no
 * finding, since just what decodes is held to the round trip.
 */
#include "FuzzSupport.h"
#include "Platform/JsonDecoding.h"
#include "Scripts/CustomScriptCommand.h"
#include "Scripts/ScriptInvocation.h"

#include <QJsonArray>
#include <QJsonDocument>

// The commands file, which the other program and older versions write, and the arguments typed after a
// script command.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const QByteArray input = fuzz::bytes(data, size);
    const QJsonDocument document = QJsonDocument::fromJson(input);
    if (document.isArray()) {
        const auto decoded =
            json::decodeList<CustomScriptCommand>(document.array(), json::decodeObject<CustomScriptCommand>);
        if (decoded) {
            QJsonArray encoded;
            for (const auto& command : *decoded)
                encoded.append(command.toJson());
            const auto again =
                json::decodeList<CustomScriptCommand>(encoded, json::decodeObject<CustomScriptCommand>);
            // The sizes are compared first because the loop below uses one index for both lists.
            if (!again || again->size() != decoded->size())
                fuzz::finding("a decoded commands file does not survive its own encoding");
            for (qsizetype index = 0; index < decoded->size(); ++index) {
                const auto& a = (*decoded)[index];
                const auto& b = (*again)[index];
                if (a.id != b.id || a.projectID != b.projectID || a.name != b.name ||
                    a.scriptPath != b.scriptPath || a.executionMode != b.executionMode ||
                    a.displayName != b.displayName || a.description != b.description)
                    fuzz::finding("a command changed through its own encoding");
            }
        }
    }
    // The bound sets UTF-16 units against twice the input's bytes: from 10 bytes, an argument of
    // 20 units passes and one of 21 is a finding.
    const auto arguments = parseScriptArguments(fuzz::text(data, size));
    if (arguments)
        for (const QString& argument : *arguments)
            if (argument.size() > qsizetype(size) * 2)
                fuzz::finding("an argument is longer than the text it came from");
    return 0;
}
