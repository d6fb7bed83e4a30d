#include "MemoryCore/Codec.h"
