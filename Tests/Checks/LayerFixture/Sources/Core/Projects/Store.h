#pragma once
#include "Projects/Reader/Reader.h"
#include "Vocabulary/VocabularySettings.h"
