#pragma once

#include <QString>

namespace corvane::test {

// Paths the tests need that depend on where the clone lies. They come from files generated at configure
// time rather than from definitions on the compile line, so that no other object of the tests depends on
// that place and the compiler cache serves a clone in any folder.

// The absolute path of `relative` under the running test area's own source folder (Tests/<Area>); each test
// executable has its own definition.
QString testSourcePath(const QString& relative);

// The absolute path of a program this build makes (CorvaneCLI, CorvaneCLIFull, ...).
QString builtProgramPath(const QString& name);

} // namespace corvane::test
