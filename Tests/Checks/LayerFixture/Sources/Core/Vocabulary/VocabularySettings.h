/*
 * Declares one string setting, shared by all users of the struct, under "fixture.mode".
 */
#pragma once
#include "Platform/Paths.h"
struct VocabularySettings {
    static inline const Setting<QString> mode{"fixture.mode"};
};
