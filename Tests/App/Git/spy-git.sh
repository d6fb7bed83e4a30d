#!/bin/sh
# Stands first on PATH as "git" in the git service's tests. It records every call in $GIT_SPY_LOG (one
# record per call: fields separated by 0x1f, the record ended by 0x1e) and then runs the real git, whose
# path replaces @REAL_GIT@ when the spy is installed, unless $GIT_SPY_MODE asks for a misbehaving git.
# The signals it was given are read by sh, before the rest goes on in bash: bash shows its own handling
# of SIGQUIT there instead.
if [ -z "${BASH_VERSION-}" ]; then
    GIT_SPY_SIGNALS=
    while IFS= read -r line; do
        case $line in Sig[IB][gl][nk]:*) GIT_SPY_SIGNALS="$GIT_SPY_SIGNALS$line
" ;; esac
    done </proc/$$/status
    export GIT_SPY_SIGNALS
    # A hanging git ignores SIGTERM from its first moment on; the ignore stays across the exec.
    if [ "${GIT_SPY_MODE-}" = hang ]; then trap '' TERM; fi
    exec /bin/bash "$0" "$@"
fi
signals=$GIT_SPY_SIGNALS
unset GIT_SPY_SIGNALS
us=$'\x1f'
rs=$'\x1e'
read -r -a stat < /proc/$$/stat
record="cwd=$PWD${us}prompt=${GIT_TERMINAL_PROMPT-unset}${us}locks=${GIT_OPTIONAL_LOCKS-unset}"
leader=no
[ "${stat[5]}" = "$$" ] && leader=yes
record+="${us}stdin=$(readlink /proc/$$/fd/0)${us}sessionLeader=$leader"
record+="${us}tty=${stat[6]}${us}signals=$signals"
for argument in "$@"; do record+="${us}${argument}"; done
# The reads of a snapshot run side by side, and bash writes a record a line at a time (the signals hold
# line ends, an argument may): calls take turns at the log, or their pieces would interleave.
{ flock 9 && printf '%s' "$record$rs" >&9; } 9>> "${GIT_SPY_LOG:-/dev/null}"

case "${GIT_SPY_MODE:-}" in
print)
    printf '%b' "${GIT_SPY_OUTPUT:-}"
    exit "${GIT_SPY_EXIT:-0}"
    ;;
stdout-then-fail)
    printf 'printed before failing\n'
    exit 1
    ;;
tolerant-output)
    printf 'origin/main\n'
    printf 'warning: something\n' >&2
    exit 1
    ;;
leak-credentials)
    printf "fatal: unable to access 'https://fixture:s3cret-token@example.invalid/repo.git/': Could not resolve host\n" >&2
    exit 128
    ;;
hang)
    # Ignores SIGTERM, as does the child it leaves behind: only SIGKILL to the whole group ends both.
    trap '' TERM
    echo $$ > "$GIT_SPY_PIDS"
    sleep 60 &
    echo $! >> "$GIT_SPY_PIDS"
    printf 'fetching...\n' >&2
    wait
    ;;
esac
exec "@REAL_GIT@" "$@"
