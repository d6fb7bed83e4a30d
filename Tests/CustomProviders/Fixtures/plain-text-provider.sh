#!/bin/sh
# A provider that prints plain text: a progress line, then the prompt it was given back as the reply.
echo "Working..."
echo "Reply to: $*"
