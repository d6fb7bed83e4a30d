#pragma once
#include "Platform/Paths.h"
#include "Projects/Store.h"
