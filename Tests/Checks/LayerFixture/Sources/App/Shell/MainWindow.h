#pragma once

#include "Kit/Theme.h"
#include "Sidebar/Column.h"
#include "Window/View.h"
