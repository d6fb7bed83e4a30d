#!/bin/sh
# A provider that takes its prompt only on standard input: any argument is refused, and the ping is
# answered only when it arrives on standard input.
if [ "$#" -gt 0 ]; then
    echo "unknown argument: $1" >&2
    exit 2
fi
prompt=$(cat)
case "$prompt" in
*PING_OK*) echo "PING_OK" ;;
*) echo "stdin said: $prompt" ;;
esac
