#include "MemoryCore/MemoryTime.h"
