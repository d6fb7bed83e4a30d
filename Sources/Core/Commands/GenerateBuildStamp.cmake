# Writes the build stamp's definitions to OUTPUT. Run at every build, but the file (and so everything
# that links it) changes only when the revision, the branch or the tree's dirtiness does; the time shown
# is the time of that change.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short HEAD
    OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --abbrev-ref HEAD
    OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(revision STREQUAL "")
    set(revision "unknown")
endif()
if(branch STREQUAL "")
    set(branch "unknown")
endif()
if(NOT changes STREQUAL "")
    string(APPEND revision "+dirty")
endif()
set(identity "${revision} (${branch})")
# The layout of the generated file goes into its first line too, so a new definition regenerates it.
set(layout 2)

if(EXISTS "${OUTPUT}")
    file(STRINGS "${OUTPUT}" previous LIMIT_COUNT 1)
    if(previous STREQUAL "// ${layout} ${identity}")
        return()
    endif()
endif()

execute_process(COMMAND date +%s OUTPUT_VARIABLE now OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND date -d "@${now}" "+%y%m%d%H%M" OUTPUT_VARIABLE number OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND date -d "@${now}" "+%Y-%m-%d %H:%M:%S %z" OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE)

file(WRITE "${OUTPUT}" "// ${layout} ${identity}
#include \"Commands/BuildStamp.h\"

QString corvane::buildTimestamp() { return QStringLiteral(\"${stamp}\"); }
QString corvane::buildLabel() { return QStringLiteral(\"${number} - ${identity} @ ${stamp}\"); }
QString corvane::buildNumber() { return QStringLiteral(\"${number}\"); }
QString corvane::buildCommit() { return QStringLiteral(\"${revision}\"); }
QString corvane::buildBranch() { return QStringLiteral(\"${branch}\"); }
")
