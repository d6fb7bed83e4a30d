#include "Runtime/Base/RuntimeRecords.h"
