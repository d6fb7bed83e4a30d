#include "Runtime/RuntimeRecords.h"
