#pragma once

#include <QSet>
#include <QString>
#include <expected>

namespace corvane {

// Copies `source` to `target` through a temporary file beside the target that then takes its place, so a
// copy that fails half-way leaves an existing target whole. The error is the platform's description.
std::expected<void, QString> saveAttachmentCopy(const QString& source, const QString& target);

// Whether `path` is one of `listed` (the files the conversation shows or holds pending), compared as
// clean absolute paths: the page may name any path, and only these may be copied out.
bool isListedAttachment(const QString& path, const QSet<QString>& listed);

} // namespace corvane
