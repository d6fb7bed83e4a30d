#!/bin/sh
# A provider whose help lists a --message option, the only way it takes a prompt.
if [ "$1" = "--help" ]; then
    echo "Usage: message-flag-provider [options]"
    echo "  --message <text>   the prompt to answer"
    exit 0
fi
if [ "$1" = "--message" ] && [ -n "$2" ]; then
    case "$2" in
    *PING_OK*) echo "PING_OK" ;;
    *) echo "message said: $2" ;;
    esac
    exit 0
fi
echo "missing --message" >&2
exit 2
