#!/bin/sh
# A provider that speaks Claude Code stream-json: a session, streamed text, the assistant message and the
# result with its usage.
echo '{"type":"system","subtype":"init","session_id":"session-fake-1"}'
echo '{"type":"stream_event","event":{"type":"message_start"}}'
echo '{"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel"}}}'
echo '{"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"lo"}}}'
echo '{"type":"assistant","session_id":"session-fake-1","message":{"content":[{"type":"text","text":"Hello"}]}}'
echo '{"type":"result","subtype":"success","session_id":"session-fake-1","result":"Hello from Claude","usage":{"input_tokens":11,"cache_read_input_tokens":3,"output_tokens":2}}'
