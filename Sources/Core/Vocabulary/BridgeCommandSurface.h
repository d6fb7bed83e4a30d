#pragma once

namespace corvane {

// The front a command or a button arrived on; several texts differ between fronts.
enum class BridgeCommandSurface {
    app,      // the desktop conversation window
    telegram, // a Telegram chat
    cli,      // the interactive mode of the command-line program
};

} // namespace corvane
