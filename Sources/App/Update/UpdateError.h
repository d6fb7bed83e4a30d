#pragma once

#include <QString>

namespace corvane {

// The update's own failures; transport, file and decoding failures travel as their own texts.
struct CorvaneUpdateError {
    enum class Kind {
        httpStatus,
        processFailed,
        invalidDownloadURL,
        checksumMismatch,
        missingAppBundle,
        installLocationNotWritable,
        // Linux: a manifest or archive address that is not https on the manifest's host.
        insecureURL,
        // Linux: the archive's Ed25519 signature is missing or does not verify.
        signatureInvalid,
        // Linux: an archive member (or a link's target) that would land outside the unpack folder.
        unsafeArchive,
        // Linux: the program runs from a build folder, not from an installed layout.
        notInstalled,
        // Linux: archive members an update never holds, named for what they are.
        archiveDevice,
        archiveFifo,
        archiveHardLink,
        archiveMemberKind,
        // Linux: the archive unpacks to more than its size allows.
        archiveTooLarge,
        // Linux: the server sent more than the manifest's size (or the ceiling without one).
        downloadTooLarge,
        // Linux: the archive could not be saved.
        downloadNotWritten,
        // Linux: the archive's own release file is missing or names another build or version than the
        // manifest offered.
        releaseStampMissing,
        buildMismatch,
        versionMismatch,
    };

    Kind kind;
    int status = 0; // httpStatus
    // processFailed: the tool; unsafeArchive and the other archive kinds: the member; notInstalled: the
    // folder; archiveMemberKind: the tar type; the two TooLarge kinds: the limit as a size;
    // downloadNotWritten: the file; buildMismatch, versionMismatch: what the archive holds.
    QString argument;
    // archiveMemberKind: the member; downloadNotWritten: the reason; buildMismatch, versionMismatch: what
    // the manifest offered.
    QString second{};

    static CorvaneUpdateError http(int status) { return {Kind::httpStatus, status, {}, {}}; }
    static CorvaneUpdateError of(Kind kind, QString argument = {}, QString second = {}) {
        return {kind, 0, std::move(argument), std::move(second)};
    }

    // The window's text for the failure, which is what the status and the chat show.
    QString description() const;
};

} // namespace corvane
