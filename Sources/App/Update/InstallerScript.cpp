/*
 * Supplies the whole installer as shell text. Its steps keep a fixed order: wait for the old
 * process, check the signature, take the lock, stage and compare, record and back up, swap, start
 * the new program. The state file is what the parts share: set_state marks each stage, and undo
 * reads it to tell whether files must go back or only the new folders and the journal must go. A
 * step guarded by "|| restore" ends the run there: restore undoes the journal only if this run
 * claimed it, starts the old program and exits with 1.
 */
#include "Update/InstallerScript.h"

namespace corvane {

// The undo step reads from the journal how far the swap came. Say a and b were installed, c is
// new, and the swap stops after a. backup/a is no longer the same file as the installed a, so it
// is moved back; backup/b is still a hard link to the installed b, so the -ef test skips it; new/c
// is still staged, so c is not removed from the prefix. A file is therefore listed in existing
// only after its backup was made, and a folder in created-dirs before its mkdir, so an
// interruption between the two leaves a record that rmdir can ignore.
QString updateInstallerScript() {
    // The SH delimiter is needed because the script contains )" itself, which would end a plain
    // raw string. The text starts right after the parenthesis so that #! is the first thing in it.
    // Values come in as the nine arguments; under set -u a missing one stops the script before the
    // log is opened. The replacement tree needs a parent folder of its own, since that parent is
    // deleted after a successful install. start_program closes descriptor 9 because a flock lasts
    // while any process holds it open: the started program would otherwise keep the journal
    // locked.
    return QStringLiteral(R"SH(#!/bin/sh
set -eu

prefix=$1
replacement=$2
app_pid=$3
log=$4
archive=$5
signature=$6
public_key=$7
program=$8
journal=$9
work=$(dirname "$replacement")

exec >"$log" 2>&1

now() { date "+%Y-%m-%d %H:%M:%S"; }

echo "$(now) Corvane update installer started"
echo "current_app=$prefix"
echo "replacement_app=$replacement"
echo "app_pid=$app_pid"

# Waits up to $1 milliseconds, testing every 0.2 s; true when the process is gone. The deadline is
# read from the clock, so a busy machine does not stretch the wait.
now_ms() { date +%s%3N; }
wait_for_exit() {
    deadline=$(($(now_ms) + $1))
    while kill -0 "$app_pid" 2>/dev/null; do
        if [ "$(now_ms)" -ge "$deadline" ]; then
            return 1
        fi
        sleep 0.2
    done
    return 0
}

if ! wait_for_exit 8000; then
    echo "Corvane did not exit after handoff; sending SIGTERM"
    kill -TERM "$app_pid" 2>/dev/null || true
    if ! wait_for_exit 4000; then
        echo "Corvane did not exit after SIGTERM; sending SIGKILL"
        kill -KILL "$app_pid" 2>/dev/null || true
    fi
fi

# A command put in the background here starts with SIGINT and SIGQUIT ignored (a shell without job
# control does so), and the program would keep them, and pass them to every child, for its whole life;
# env hands it every signal at its default. No terminal hangs up on it: this script has a session of
# its own.
start_program() {
    env --default-signal "$prefix/$program" </dev/null >/dev/null 2>&1 9>&- &
}

present() { [ -e "$1" ] || [ -L "$1" ]; }
state() { cat "$journal/state" 2>/dev/null || true; }

# The journal's state is replaced whole by a rename: the program's next start reads it to finish a swap
# or complete an undo that this script could not end.
set_state() {
    printf '%s\n' "$1" >"$journal/state.next" && mv -f "$journal/state.next" "$journal/state"
}

# Folders the update made, deepest first; one that holds something stays.
remove_created_dirs() {
    [ -f "$journal/created-dirs" ] || return 0
    sort -r "$journal/created-dirs" >"$journal/created-dirs.reversed" || return 0
    while IFS= read -r dir; do
        rmdir "$prefix/$dir" 2>/dev/null || true
    done <"$journal/created-dirs.reversed"
}

# The state goes last, so a removal cut short is read as the same stage again.
remove_journal() {
    rm -rf "$journal/new" "$journal/backup" "$journal/files" "$journal/dirs" "$journal/existing" \
        "$journal/added" "$journal/created-dirs" "$journal/created-dirs.reversed" "$journal/state.next" &&
        rm -f "$journal/state" && rm -rf "$journal"
}

# Puts back what the update replaced and removes what it added; each step can run again.
undo() {
    if [ "$(state)" = undoing ]; then
        complete=yes
        while IFS= read -r file; do
            if present "$journal/backup/$file" && ! [ "$journal/backup/$file" -ef "$prefix/$file" ]; then
                mv -f -T "$journal/backup/$file" "$prefix/$file" || complete=no
            fi
        done <"$journal/existing"
        while IFS= read -r file; do
            if ! present "$journal/new/$file"; then
                rm -f "$prefix/$file" || complete=no
            fi
        done <"$journal/added"
        if [ "$complete" = no ]; then
            echo "Backup could not be restored completely; it stays in $journal"
            return 1
        fi
    fi
    if [ "$(state)" != done ]; then
        remove_created_dirs
    fi
    remove_journal
}

journal_taken=no
restore() {
    echo "$1; restoring backup"
    if [ "$journal_taken" = yes ]; then
        if [ "$(state)" = swapping ]; then
            set_state undoing || true
        fi
        undo || true
    fi
    echo "Opening previous app"
    start_program || true
    exit 1
}

echo "Verifying replacement signature"
openssl pkeyutl -verify -pubin -inkey "$public_key" -rawin -in "$archive" -sigfile "$signature" \
    || restore "Signature verification failed"

# The journal lies in the prefix, so the staged files and the backup share its file system and every
# swap below is a rename: at each moment each installed file is whole, old or new.
mkdir -p "$journal" && chmod 700 "$journal" || restore "Creating the backup failed"
exec 9>"$journal/lock" || restore "Creating the backup failed"
# Another installer's journal is not this one's to undo; the program still starts.
flock -w 10 9 || restore "Another installer is at work in $journal"
if [ -n "$(state)" ]; then
    restore "An earlier update in $journal was not finished"
fi
journal_taken=yes
set_state staging || restore "Creating the backup failed"

(cd "$replacement" && find . ! -type d | sed 's|^\./||') >"$journal/files" \
    || restore "Listing the replacement failed"
(cd "$replacement" && find . -mindepth 1 -type d | sed 's|^\./||' | sort) >"$journal/dirs" \
    || restore "Listing the replacement failed"

echo "Copying replacement app"
mkdir "$journal/new" || restore "Copy failed"
cp -a "$replacement/." "$journal/new/" || restore "Copy failed"

echo "Verifying replacement"
while IFS= read -r file; do
    if [ -L "$replacement/$file" ]; then
        [ "$(readlink "$replacement/$file")" = "$(readlink "$journal/new/$file")" ] || restore "Verification failed"
    else
        cmp -s "$replacement/$file" "$journal/new/$file" || restore "Verification failed"
    fi
done <"$journal/files"

# The installed desktop entry names the program and its icon by their places in this prefix (the install
# wrote them so); a release's entry names them by their bare names, which a launcher may resolve to another
# copy or to none. The new entry keeps the installed one's Exec and Icon lines.
entry=share/applications/corvane.desktop
if [ -f "$prefix/$entry" ] && [ -f "$journal/new/$entry" ]; then
    EXEC_LINE=$(grep -m1 '^Exec=' "$prefix/$entry") ICON_LINE=$(grep -m1 '^Icon=' "$prefix/$entry") awk '
        /^Exec=/ && ENVIRON["EXEC_LINE"] != "" { print ENVIRON["EXEC_LINE"]; next }
        /^Icon=/ && ENVIRON["ICON_LINE"] != "" { print ENVIRON["ICON_LINE"]; next }
        { print }' "$journal/new/$entry" >"$journal/entry.next" \
        && mv -f "$journal/entry.next" "$journal/new/$entry" || restore "Copy failed"
fi

: >"$journal/created-dirs"
while IFS= read -r dir; do
    if [ ! -d "$prefix/$dir" ]; then
        printf '%s\n' "$dir" >>"$journal/created-dirs"
        mkdir "$prefix/$dir" || restore "Copy failed"
    fi
done <"$journal/dirs"

echo "Moving current app to backup: $journal/backup"
: >"$journal/existing"
: >"$journal/added"
while IFS= read -r file; do
    if present "$prefix/$file"; then
        if [ -d "$prefix/$file" ] && [ ! -L "$prefix/$file" ]; then
            restore "Copy failed"
        fi
        mkdir -p "$journal/backup/$(dirname "$file")" || restore "Backup failed"
        ln -P "$prefix/$file" "$journal/backup/$file" 2>/dev/null \
            || cp -a "$prefix/$file" "$journal/backup/$file" || restore "Backup failed"
        printf '%s\n' "$file" >>"$journal/existing"
    else
        printf '%s\n' "$file" >>"$journal/added"
    fi
done <"$journal/files"

set_state swapping || restore "Backup failed"
echo "Swapping in replacement app"
while IFS= read -r file; do
    mv -f -T "$journal/new/$file" "$prefix/$file" || restore "Copy failed"
done <"$journal/files"
set_state done || restore "Copy failed"

remove_journal || echo "The journal $journal could not be removed"

echo "Opening updated app"
start_program

echo "Cleaning up"
rm -rf "$work"

echo "$(now) Corvane update installer finished"
)SH");
}

} // namespace corvane
