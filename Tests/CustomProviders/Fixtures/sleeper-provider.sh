#!/bin/sh
# A provider that never answers in time: it sleeps (30 seconds, or the first argument when that is a
# number) in a child process, so stopping it must reach the whole process group. With SLEEPER_GROUP_FILE
# set it first adds its process group to that file, so that a test can check that group, and only it.
case "$1" in
'' | *[!0-9]*) seconds=30 ;;
*) seconds=$1 ;;
esac
if [ -n "$SLEEPER_GROUP_FILE" ]; then
  read -r stat </proc/$$/stat
  set -- ${stat##*) }
  echo "$3" >>"$SLEEPER_GROUP_FILE"
fi
echo "sleeping"
sleep "$seconds"
echo "woke up"
