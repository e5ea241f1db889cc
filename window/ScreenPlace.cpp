#include "window/ScreenPlace.h"

#include <algorithm>

namespace {

int Fit(int start, int length, int areaStart, int areaLength) {
  return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

}  // namespace

QPoint PlaceOnScreen(const QRect& frame, const QRect& available) {
  return {Fit(frame.left(), frame.width(), available.left(), available.width()),
          Fit(frame.top(), frame.height(), available.top(), available.height())};
}
