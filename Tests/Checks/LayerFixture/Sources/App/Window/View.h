#pragma once

#include "GitService/Service.h"

#include <QtWidgets/QWidget>
