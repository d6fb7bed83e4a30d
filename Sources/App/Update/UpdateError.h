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
        // Linux: an archive member that would land outside the unpack folder, or a device file.
        unsafeArchive,
        // Linux: the program runs from a build folder, not from an installed layout.
        notInstalled,
    };

    Kind kind;
    int status = 0;   // httpStatus
    QString argument; // processFailed: the tool; unsafeArchive: the member; notInstalled: the folder

    static CorvaneUpdateError http(int status) { return {Kind::httpStatus, status, {}}; }
    static CorvaneUpdateError of(Kind kind, QString argument = {}) { return {kind, 0, std::move(argument)}; }

    // The window's text for the failure, which is what the status and the chat show.
    QString description() const;
};

} // namespace corvane
