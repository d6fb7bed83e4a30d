#!/bin/bash
# A stand-in for the Claude Code CLI: records how it was started, then plays the scenario named by
# FAKE_CLAUDE_SCENARIO on standard output in Claude's stream-json, running the pre-tool hook that the
# --settings JSON registers the way Claude Code does.
log=${FAKE_CLAUDE_LOG:-/dev/null}
{
  echo "cwd:$PWD"
  echo "env:ANTHROPIC_BASE_URL=${ANTHROPIC_BASE_URL-<unset>}"
  for arg in "$@"; do echo "arg:$arg"; done
  previous=""
  for arg in "$@"; do
    [[ $previous == --append-system-prompt-file ]] && echo "system-prompt:$(cat "$arg")"
    previous=$arg
  done
  echo "stdin:$(cat)"
  echo "---"
} >>"$log"

settings=""
resume=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --settings) settings=$2; shift ;;
    --resume) resume=$2; shift ;;
  esac
  shift
done

# What the hook answers for one Bash call of the session.
hook() {
  local command
  command=$(printf '%s' "$settings" | sed -n 's/.*"command":"\([^"]*\)".*/\1/p')
  printf '%s' "{\"session_id\":\"sess-1\",\"tool_use_id\":\"tu1\",\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"rm -rf build\"}}" |
    eval "$command"
}

case "${FAKE_CLAUDE_SCENARIO:-reply}" in
  reply)
    echo '{"type":"system","subtype":"init","session_id":"sess-1"}'
    echo '{"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel"}}}'
    echo '{"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"lo"}}}'
    printf '%s' '{"type":"result","session_id":"sess-1","stop_reason":"end_turn","result":"Hello","usage":{"input_tokens":10,"cache_read_input_tokens":3,"output_tokens":2}}'
    ;;
  defer)
    echo '{"type":"system","subtype":"init","session_id":"sess-1"}'
    if [[ -z "$resume" ]]; then
      echo '{"type":"assistant","session_id":"sess-1","message":{"content":[{"type":"tool_use","id":"tu1","name":"Bash","input":{"command":"rm -rf build"}}]}}'
    elif [[ -n "${FAKE_CLAUDE_RESUME_FAILS-}" ]]; then
      exit 1
    elif [[ -n "${FAKE_CLAUDE_HOOK_GATE-}" ]]; then
      # A resumed session takes its time to come back to the deferred call: the test says when.
      touch "$FAKE_CLAUDE_HOOK_GATE.waiting"
      for _ in $(seq 600); do [[ -e "$FAKE_CLAUDE_HOOK_GATE" ]] && break; sleep 0.1; done
    fi
    answer=$(hook)
    case "$answer" in
      *'"defer"'*)
        echo '{"type":"result","session_id":"sess-1","stop_reason":"tool_deferred","result":"","deferred_tool_use":{"id":"tu1","name":"Bash","input":{"command":"rm -rf build"}}}' ;;
      *'"allow"'*)
        echo '{"type":"result","session_id":"sess-1","stop_reason":"end_turn","result":"ran"}' ;;
      *)
        reason=$(printf '%s' "$answer" | sed -n 's/.*"permissionDecisionReason":"\([^"]*\)".*/\1/p')
        echo "{\"type\":\"result\",\"session_id\":\"sess-1\",\"stop_reason\":\"end_turn\",\"result\":\"denied: $reason\"}" ;;
    esac
    ;;
  background)
    # The agent started a subagent in the background, then calls Bash itself.
    echo '{"type":"system","subtype":"init","session_id":"sess-1"}'
    echo '{"type":"system","subtype":"task_started","task_id":"t1","tool_use_id":"ta","is_backgrounded":true,"session_id":"sess-1"}'
    echo '{"type":"assistant","session_id":"sess-1","message":{"content":[{"type":"tool_use","id":"tu1","name":"Bash","input":{"command":"rm -rf build"}}]}}'
    answer=$(hook)
    case "$answer" in
      *'"defer"'*)
        # As Claude does while background work runs: it tells the deferral, then answers the call itself.
        echo '{"type":"result","session_id":"sess-1","stop_reason":"tool_deferred","result":"","deferred_tool_use":{"id":"tu1","name":"Bash","input":{"command":"rm -rf build"}}}'
        echo '{"type":"result","session_id":"sess-1","stop_reason":"end_turn","result":"Tool said: [Tool result missing due to internal error]"}' ;;
      *'"allow"'*)
        echo '{"type":"result","session_id":"sess-1","stop_reason":"end_turn","result":"ran"}' ;;
      *)
        reason=$(printf '%s' "$answer" | sed -n 's/.*"permissionDecisionReason":"\([^"]*\)".*/\1/p')
        echo "{\"type\":\"result\",\"session_id\":\"sess-1\",\"stop_reason\":\"end_turn\",\"result\":\"denied: $reason\"}" ;;
    esac
    ;;
  fail-empty)
    exit 1
    ;;
  fail-after-text)
    echo '{"type":"assistant","message":{"content":[{"type":"text","text":"Partial answer"}]}}'
    printf '\033[31mboom\033[0m\n\n   \n \n  second line  \n' >&2
    exit 1
    ;;
  slow)
    echo '{"type":"system","subtype":"init","session_id":"sess-1"}'
    echo "$$" >"${FAKE_CLAUDE_PIDFILE:-/dev/null}"
    sleep 30 &
    echo "$!" >>"${FAKE_CLAUDE_PIDFILE:-/dev/null}"
    wait
    ;;
esac
