#pragma once

class QPushButton;

namespace corvane {

// Draws `button`'s title in the theme's red, in the shade that reads at 4.5:1 on the face the running
// style paints from the palette's button colour, and again whenever the palette or the style changes: a
// fixed red that reads on a light face reads at little over 2:1 on a dark one.
void showAsDestructive(QPushButton* button);

} // namespace corvane
