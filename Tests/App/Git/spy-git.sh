#!/bin/bash
# Stands first on PATH as "git" in the git service's tests. It records every call in $GIT_SPY_LOG (one
# record per call: fields separated by 0x1f, the record ended by 0x1e) and then runs the real git, whose
# path replaces @REAL_GIT@ when the spy is installed, unless $GIT_SPY_MODE asks for a misbehaving git.
us=$'\x1f'
rs=$'\x1e'
read -r -a stat < /proc/$$/stat
# One write per record: the reads of a snapshot run side by side, and pieces written one by one would
# interleave.
record="cwd=$PWD${us}prompt=${GIT_TERMINAL_PROMPT-unset}${us}locks=${GIT_OPTIONAL_LOCKS-unset}"
record+="${us}stdin=$(readlink /proc/$$/fd/0)${us}sessionLeader=$([ "${stat[5]}" = "$$" ] && echo yes || echo no)"
record+="${us}tty=${stat[6]}"
for argument in "$@"; do record+="${us}${argument}"; done
printf '%s' "$record$rs" >> "${GIT_SPY_LOG:-/dev/null}"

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
