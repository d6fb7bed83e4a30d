#!/bin/sh
# A provider that speaks Codex exec JSON lines: a thread, one command, an agent message and the usage.
# Whatever the command line, the prompt is its last argument.
for last in "$@"; do :; done
echo '{"type":"thread.started","thread_id":"thread-fake-1"}'
echo '{"type":"turn.started"}'
echo '{"type":"item.started","item":{"id":"item_0","type":"command_execution","title":"ls","status":"in_progress"}}'
echo '{"type":"item.completed","item":{"id":"item_0","type":"command_execution","command":"ls","exit_code":0,"status":"completed"}}'
printf '{"type":"item.completed","item":{"id":"item_1","type":"agent_message","text":"Answer: %s"}}\n' "$last"
echo '{"type":"turn.completed","usage":{"input_tokens":120,"cached_input_tokens":20,"output_tokens":7}}'
