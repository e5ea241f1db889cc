#pragma once

#include <QFont>

// The compact classic look the window's pixel layout was drawn for: the
// Windows style, and the fonts it names where Debian's fonts-wine has them.
// Call once, after the application object exists.
void UseClassicLook();

// "MS Sans Serif" at 8 points on a 96 dpi screen: 11 pixels.
QFont WindowFont();

// "Tahoma", bold italic, at a character height in pixels.
QFont TahomaFont(int pixels);
