#pragma once

class QWidget;

namespace corvane {

// Keeps a window of a fixed width whose texts wrap (a popover with a summary and an error that comes and
// goes) as tall as its layout needs at that width, from its first showing on and whenever what it shows
// changes: a window's own size follows its layout's size hint, which guesses one width for every wrapped
// text and so cuts its last lines. Once shown, it stays on its screen as it grows.
void keepWrappedTextWhole(QWidget* window);

} // namespace corvane
