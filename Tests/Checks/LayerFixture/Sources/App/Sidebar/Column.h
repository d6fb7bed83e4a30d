#pragma once

#include "Kit/Theme.h"
#include "Shell/MainWindow.h"
