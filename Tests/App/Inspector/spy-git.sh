#!/bin/bash
# Stands first on PATH as "git" in the inspector's tests: runs the real git (@REAL_GIT@) and appends one
# record per call to $INSPECTOR_SPY_LOG: start and end in nanoseconds, the exit status and the arguments,
# fields separated by 0x1f, the record ended by 0x1e. The one call that takes the file named by
# $INSPECTOR_SPY_DELAY_TOKEN (moving it away, so only one can) first sleeps $INSPECTOR_SPY_DELAY seconds.
# The clock is bash's own and the token is looked for before anything is started to take it: a refresh is
# dozens of git calls, and each program the spy starts on top of git costs as much as git on a busy machine.
start=${EPOCHREALTIME//[!0-9]/}000
token="${INSPECTOR_SPY_DELAY_TOKEN:-}"
if [ -n "$token" ] && [ -e "$token" ] && mv "$token" "$token.taken" 2>/dev/null; then
    sleep "${INSPECTOR_SPY_DELAY:-1}"
fi
"@REAL_GIT@" "$@"
status=$?
end=${EPOCHREALTIME//[!0-9]/}000
record="$start"$'\x1f'"$end"$'\x1f'"$status"
for argument in "$@"; do record+=$'\x1f'"$argument"; done
# Reads run side by side, and bash writes a record a line at a time where an argument holds line ends:
# calls take turns at the log, or their pieces would interleave.
{ flock 9 && printf '%s\x1e' "$record" >&9; } 9>> "${INSPECTOR_SPY_LOG:-/dev/null}"
exit $status
