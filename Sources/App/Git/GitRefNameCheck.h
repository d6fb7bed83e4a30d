#pragma once

#include <QString>

namespace corvane {

// Whether a typed name may become a branch or tag: git's own rules for ref names (no "..", no control
// characters, blanks or any of ~^:?*[\, no "@{", no component that starts with "." or ends in ".lock",
// no leading, trailing or doubled "/", no trailing "."; not "@" or "HEAD"), and never a leading "-",
// which git would read as an option.
bool isAcceptableRefName(const QString& name);

// A ref, branch or remote name taken from the snapshot that git would read as an option.
bool looksLikeOption(const QString& name);

} // namespace corvane
