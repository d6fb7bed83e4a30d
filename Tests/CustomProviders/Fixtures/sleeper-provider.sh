#!/bin/sh
# A provider that never answers in time: it sleeps (30 seconds, or the first argument when that is a
# number) in a child process, so stopping it must reach the whole process group.
case "$1" in
'' | *[!0-9]*) seconds=30 ;;
*) seconds=$1 ;;
esac
echo "sleeping"
sleep "$seconds"
echo "woke up"
