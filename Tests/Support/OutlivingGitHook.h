#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace corvane::test {

// A git hook for a step that the program which started it does not live to see end. It writes the process
// group of the git that runs it (git leads a group of its own) to `groupFile`, waits until git's parent,
// that program, is gone (a zombie counts as gone; a minute at most), and then prints a line as a linter
// does: on a pipe that nobody reads any more, that line ends it with SIGPIPE and the step fails.
inline QByteArray hookThatPrintsOnceGitsParentIsGone(const QString& groupFile) {
    // The program is read before the group is written: the program ends as soon as it sees the group, and
    // git's parent read after that would be whoever took git in, which never ends.
    return "#!/bin/sh\n"
           "program=$(sed 's/.*) . \\([0-9]*\\) .*/\\1/' /proc/$PPID/stat)\n"
           "echo $PPID > '" +
           QFile::encodeName(groupFile) +
           "'\n"
           "i=0\n"
           "while [ $i -lt 600 ] && grep -qv '^[0-9]* (.*) Z ' /proc/$program/stat 2>/dev/null; do\n"
           "    sleep 0.1; i=$((i + 1))\n"
           "done\n"
           "echo \"lint ok\"\n";
}

} // namespace corvane::test
