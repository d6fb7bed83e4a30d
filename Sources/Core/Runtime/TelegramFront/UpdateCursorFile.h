#pragma once

#include <QString>
#include <optional>

namespace corvane {

// Where the poller keeps the last update id it took, for the bot of one token: a record of fixed size in a
// small private file of the data folder, overwritten in place. A take costs one write of what changed, not a
// rewrite of the settings file: the record reaches the kernel before the update is handed on, so a kill at
// any moment leaves the position of every update that was handed on (none is handled twice), and the
// kernel puts it on disk by itself. The settings key stays the position older versions read; the poller
// brings it up to date now and then. Main thread only.
class UpdateCursorFile {
public:
    UpdateCursorFile() = default;
    ~UpdateCursorFile();
    UpdateCursorFile(const UpdateCursorFile&) = delete;
    UpdateCursorFile& operator=(const UpdateCursorFile&) = delete;

    // The id the file keeps for `token`'s bot: nothing when it keeps none, or one of another bot.
    static std::optional<qint64> read(const QString& token);
    // Keeps `updateID` for `token`'s bot; false when the file cannot be written (the caller keeps the
    // position elsewhere then).
    bool write(const QString& token, qint64 updateID);
    // No position for any bot any more.
    void forget();

    static QString path();

private:
    bool open();

    int m_file = -1;
};

} // namespace corvane
