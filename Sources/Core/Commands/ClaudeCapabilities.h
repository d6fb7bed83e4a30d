#pragma once

// The type is shared with the Claude area, which asks the CLI for it.
#include "Vocabulary/ClaudeCapabilities.h"
