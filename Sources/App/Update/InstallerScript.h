#pragma once

#include <QString>

namespace corvane {

// The POSIX shell script that replaces the installed files once the running program has quit. Its
// arguments: the installed prefix, the unpacked replacement tree, the running program's process id, the
// log path, the archive, its signature file, the public key (PEM) and the program to start again below
// the prefix. It checks the archive's signature again, moves the files it replaces to a backup, copies
// the new ones in and compares them; any failing step puts the backup back and starts the old program.
QString updateInstallerScript();

} // namespace corvane
