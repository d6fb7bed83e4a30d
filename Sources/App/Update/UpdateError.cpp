/*
 * Turns an update failure into the text shown for it: the kind picks a key, and status, argument
 * or second supply the values that go with it.
 */
#include "Update/UpdateError.h"

#include "Localization/LocalizedText.h"

namespace corvane {

QString CorvaneUpdateError::description() const {
    // The empty default list lets kinds without details pass a key alone.
    const auto text = [](const char* key, const QStringList& arguments = {}) {
        return localizedText(QString::fromLatin1(key), QStringLiteral("App"), arguments);
    };
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a kind added without a text.
    switch (kind) {
    case Kind::httpStatus:
        // Only http() sets status; of() leaves it 0.
        return text("settings.update.error.http", {QString::number(status)});
    case Kind::processFailed:
        return text("settings.update.error.process", {argument});
    case Kind::invalidDownloadURL:
        return text("settings.update.error.invalidURL");
    case Kind::checksumMismatch:
        return text("settings.update.error.checksum");
    case Kind::missingAppBundle:
        return text("settings.update.error.bundle");
    case Kind::installLocationNotWritable:
        return text("settings.update.error.permission");
    case Kind::insecureURL:
        return text("settings.update.error.insecureURL");
    case Kind::signatureInvalid:
        return text("settings.update.error.signature");
    case Kind::unsafeArchive:
        return text("settings.update.error.unsafeArchive", {argument});
    case Kind::notInstalled:
        return text("settings.update.error.notInstalled", {argument});
    case Kind::archiveDevice:
        return text("settings.update.error.archiveDevice", {argument});
    case Kind::archiveFifo:
        return text("settings.update.error.archiveFifo", {argument});
    case Kind::archiveHardLink:
        return text("settings.update.error.archiveHardLink", {argument});
    case Kind::archiveMemberKind:
        // Here argument is the tar type and the member comes second, unlike the other archive
        // kinds, where argument is the member.
        return text("settings.update.error.archiveMemberKind", {argument, second});
    case Kind::archiveTooLarge:
        return text("settings.update.error.archiveTooLarge", {argument});
    case Kind::downloadTooLarge:
        return text("settings.update.error.downloadTooLarge", {argument});
    case Kind::downloadNotWritten:
        return text("settings.update.error.downloadNotWritten", {argument, second});
    case Kind::releaseStampMissing:
        return text("settings.update.error.releaseStampMissing");
    case Kind::buildMismatch:
        // The archive's own build goes first, the offered one second: a stamp of 41 against a
        // manifest of 42 passes 41, 42.
        return text("settings.update.error.buildMismatch", {argument, second});
    case Kind::versionMismatch:
        return text("settings.update.error.versionMismatch", {argument, second});
    }
    // Reached only when kind holds a value outside the enumerators; the text is then empty.
    return {};
}

} // namespace corvane
