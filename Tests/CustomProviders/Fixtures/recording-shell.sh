#!/bin/sh
# Stands in for the login shell: records the command line it was asked to run ("-lc" <line>) and its
# standard input, one file each in $CORVANE_RECORD_DIR, and runs nothing.
printf '%s' "$2" > "$CORVANE_RECORD_DIR/command-line"
if [ -t 0 ] || [ ! -p /dev/stdin ]; then
    printf '%s' "<none>" > "$CORVANE_RECORD_DIR/stdin"
else
    cat > "$CORVANE_RECORD_DIR/stdin"
fi
