#!/bin/bash
# A provider that reads its prompt on standard input and answers with $FAKE_PROVIDER_ANSWER, printed line by
# line as a command-line tool writes its output. With $FAKE_PROVIDER_PAUSE it stops that many seconds after
# the first half of the lines, as a tool that thinks on. With $FAKE_PROVIDER_EXIT it then fails with that
# status, saying $FAKE_PROVIDER_ERROR on standard error.
cat > /dev/null
mapfile -t lines <<< "$FAKE_PROVIDER_ANSWER"
half=$(( ${#lines[@]} / 2 ))
for i in "${!lines[@]}"; do
    if [ -n "$FAKE_PROVIDER_PAUSE" ] && [ "$i" -eq "$half" ]; then sleep "$FAKE_PROVIDER_PAUSE"; fi
    printf '%s\n' "${lines[$i]}"
done
if [ -n "$FAKE_PROVIDER_EXIT" ]; then
    printf '%s\n' "$FAKE_PROVIDER_ERROR" >&2
    exit "$FAKE_PROVIDER_EXIT"
fi
