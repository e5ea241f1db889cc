#pragma once

#include <QPoint>
#include <QRect>

// Where a window whose frame is designed at frame goes on a screen whose free
// area is available: its designed place where it is whole there, else moved
// just far enough to be whole, and to the area's top left where it is larger.
QPoint PlaceOnScreen(const QRect& frame, const QRect& available);
