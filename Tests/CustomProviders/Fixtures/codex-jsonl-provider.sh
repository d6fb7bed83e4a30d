#!/bin/sh
# A provider that speaks Codex exec JSON lines: a thread, one command, an agent message and the usage.
# Whatever the command line, the prompt is its last argument; it is written to $FAKE_PROVIDER_RECORD
# when that is set.
for last in "$@"; do :; done
if [ -n "$FAKE_PROVIDER_RECORD" ]; then printf '%s' "$last" > "$FAKE_PROVIDER_RECORD"; fi
echo '{"type":"thread.started","thread_id":"thread-fake-1"}'
echo '{"type":"turn.started"}'
echo '{"type":"item.started","item":{"id":"item_0","type":"command_execution","title":"ls","status":"in_progress"}}'
echo '{"type":"item.completed","item":{"id":"item_0","type":"command_execution","command":"ls","exit_code":0,"status":"completed"}}'
echo '{"type":"item.completed","item":{"id":"item_1","type":"agent_message","text":"Hello from the fake provider."}}'
echo '{"type":"turn.completed","usage":{"input_tokens":120,"cached_input_tokens":20,"output_tokens":7}}'
