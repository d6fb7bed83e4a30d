#include "MemoryCore/DataFolder.h"
