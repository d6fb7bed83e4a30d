#pragma once

#include "Process/InteractiveScriptRequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

namespace corvane {

// How scripts ask questions while they run: a marker line ("CORVANE_INPUT:" and a JSON request) answered
// with one JSON line, or a bare prompt recognised by heuristics and answered with a plain line.

inline constexpr const char* kScriptInputDirectivePrefix = "CORVANE_INPUT:";

const QList<InteractiveScriptOption>& defaultConfirmOptions(); // confirm / cancel
const QList<InteractiveScriptOption>& yesNoOptions();          // y / n

// The request of a marker line, or nothing when the line is ordinary output.
std::optional<InteractiveScriptRequest>
parseInputDirective(const QString& line,
                    const QString& prefix = QString::fromLatin1(kScriptInputDirectivePrefix));

// Fills in the choices of a text request without options: yes/no from a "[y/N]" suffix, else the
// numbered or bracketed options among the stream's recent lines (two or more).
InteractiveScriptRequest enrichScriptRequest(InteractiveScriptRequest request,
                                             const QStringList& recentLines);

std::optional<QList<InteractiveScriptOption>> detectConfirmPrompt(const QString& text);
std::optional<InteractiveScriptOption> makeInlineOption(const QString& key, const QString& label);
std::optional<InteractiveScriptOption> parseInlineOptionLine(const QString& line);
QList<InteractiveScriptOption> inlineOptions(const QStringList& lines);

bool looksLikePrompt(const QString& trimmed);
QString promptTitle(const QString& trimmed);
// A request for a pending partial line that looks like a prompt (at most 180 characters).
std::optional<InteractiveScriptRequest> detectInlineScriptPrompt(const QString& pendingLine);

// The reply object to a marker request.
QJsonObject scriptInputResponseJSON(const QString& requestID, const InteractiveScriptResponse& response);
// The reply object as one compact UTF-8 line ending in "\n".
QByteArray scriptInputResponseLine(const QString& requestID, const InteractiveScriptResponse& response);
// The answer to an inline prompt: the option id, the typed text, or nothing for a cancel; "\n"-ended.
QByteArray plainAnswerLine(const InteractiveScriptResponse& response);

} // namespace corvane
