#pragma once
#include "Vocabulary/VocabularySettings.h"
