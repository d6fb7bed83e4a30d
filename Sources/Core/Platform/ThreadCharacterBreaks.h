#pragma once

// ICU's character break iterator, one per thread. Header-only and free of Qt: the memory core, which
// builds without Qt headers, counts grapheme clusters with it too.

#include <unicode/ubrk.h>

#include <memory>

namespace corvane {

// The thread's character break iterator, opened once: opening one loads its rules, while pointing it at a
// new text costs next to nothing. None where ICU cannot open one (its data missing).
inline UBreakIterator* threadCharacterBreaks() {
    struct Close {
        void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
    };
    thread_local const std::unique_ptr<UBreakIterator, Close> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UBreakIterator, Close> opened(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status))
            opened.reset();
        return opened;
    }();
    return iterator.get();
}

} // namespace corvane
