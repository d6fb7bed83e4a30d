#include "Update/InstallerScript.h"

namespace corvane {

QString updateInstallerScript() {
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

start_program() {
    nohup "$prefix/$program" </dev/null >/dev/null 2>&1 &
}

backup="$work/corvane-backup-$(date +%s)"
files="$work/replaced-files"

restore() {
    echo "$1; restoring backup"
    if [ -f "$files" ]; then
        while IFS= read -r file; do
            rm -f "$prefix/$file" || true
        done <"$files"
    fi
    if [ -d "$backup" ]; then
        cp -a "$backup/." "$prefix/" || echo "Backup could not be restored completely"
    fi
    echo "Opening previous app"
    start_program || true
    exit 1
}

echo "Verifying replacement signature"
openssl pkeyutl -verify -pubin -inkey "$public_key" -rawin -in "$archive" -sigfile "$signature" \
    || restore "Signature verification failed"

(cd "$replacement" && find . ! -type d | sed 's|^\./||') >"$files" || restore "Listing the replacement failed"

echo "Moving current app to backup: $backup"
mkdir -p "$backup" || restore "Creating the backup failed"
while IFS= read -r file; do
    if [ -e "$prefix/$file" ] || [ -L "$prefix/$file" ]; then
        mkdir -p "$backup/$(dirname "$file")" || restore "Backup failed"
        mv "$prefix/$file" "$backup/$file" || restore "Backup failed"
    fi
done <"$files"

echo "Copying replacement app"
cp -a "$replacement/." "$prefix/" || restore "Copy failed"

echo "Verifying replacement"
while IFS= read -r file; do
    if [ -L "$replacement/$file" ]; then
        [ "$(readlink "$replacement/$file")" = "$(readlink "$prefix/$file")" ] || restore "Verification failed"
    else
        cmp -s "$replacement/$file" "$prefix/$file" || restore "Verification failed"
    fi
done <"$files"

echo "Opening updated app"
start_program || restore "Opening the updated app failed"

echo "Cleaning up"
rm -rf "$backup" "$work"

echo "$(now) Corvane update installer finished"
)SH");
}

} // namespace corvane
