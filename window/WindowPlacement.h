#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

class QMainWindow;

// Where a window goes on its screen: its designed place where it fits the
// screen's available area, else just far enough from it to be whole on
// screen, its frame counted. The window manager draws the frame only after
// the window shows: until then a frame's usual room is kept free, and the
// window is fitted and placed again once the real frame is known, so that
// its title bar and close box are never off the screen. A further window
// open at once (number 2 and so on) steps down and right of the first,
// clear of its title bar and menu bar.
class WindowPlacement {
 public:
  // scrolled is called once the client is put in a scroll area, the window
  // being larger than the screen's free area.
  WindowPlacement(QMainWindow& window, QPoint designed, std::function<void()> scrolled)
      : window_(window), designed_(designed), scrolled_(std::move(scrolled)) {}

  // The window is shown: placed the first time, then watched for its frame.
  void Shown();
  void SetNumber(int number) { number_ = number; }

 private:
  void FitAndPlace();
  void FitToScreen(const QRect& available, const QSize& frame);
  QMargins FrameMargins() const;
  QSize FrameSize() const;

  QMainWindow& window_;
  const QPoint designed_;
  const std::function<void()> scrolled_;
  int number_ = 1;
  bool placed_ = false;
  bool frameKnown_ = false;
};
