#!/bin/sh
# A provider that answers every prompt positionally and, asked to describe itself, wraps its adapter
# description in a Markdown fence with prose around it.
for last in "$@"; do :; done
case "$last" in
*"registered as a CLI provider"*)
    echo "Sure, here is how to call me:"
    echo '```json'
    echo '{"nonInteractive":{"supported":true,"commandSuffix":["--quiet"],"promptMode":"positional","argumentTemplate":[],"outputFormat":"plainText","progressProtocol":"none","settingsCommands":[{"id":"status","title":"Show status","prompt":"Show your status."}]}}'
    echo '```'
    echo "Anything else?"
    ;;
*PING_OK*) echo "PING_OK" ;;
*) echo "positional said: $last" ;;
esac
