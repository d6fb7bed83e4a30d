#pragma once

#include "Platform/Paths.h"
#include "Window/View.h"

#include <QLabel>
#include <QString>
