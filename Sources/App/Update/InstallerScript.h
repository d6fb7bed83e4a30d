#pragma once

#include <QString>

namespace corvane {

// The POSIX shell script that replaces the installed files once the running program has quit. Its
// arguments: the installed prefix, the unpacked replacement tree, the running program's process id, the
// log path, the archive, its signature file, the public key (PEM), the program to start again below
// the prefix, and the journal folder (InstallJournal) inside the prefix. It checks the archive's
// signature again, copies the new files into the journal and compares them, links the old ones into a
// backup there, then renames each new file over the old one; any failing step puts the backup back and
// starts the old program. A start of the program after the script was cut short finishes or undoes
// what it left (recoverInterruptedUpdate).
QString updateInstallerScript();

} // namespace corvane
