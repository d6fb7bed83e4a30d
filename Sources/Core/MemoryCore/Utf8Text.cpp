#include "MemoryCore/Utf8Text.h"
