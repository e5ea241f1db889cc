#include "window/WindowPlacement.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>

#include "window/ScreenPlace.h"

namespace {

// The room a window manager's frame usually takes (title bar, borders),
// kept free until the real frame is known.
const QMargins kFrameRoom(4, 30, 4, 4);
constexpr auto kFrameLookEvery = std::chrono::milliseconds(20);
constexpr int kFrameLooks = 500;  // 10 s: a loaded machine frames late

}  // namespace

void WindowPlacement::Shown() {
  if (placed_ || !window_.screen()) return;
  placed_ = true;
  FitAndPlace();
  // No event tells of the frame's coming: it is looked for a while, and the
  // window placed again until the frame is seen whole on the screen (a place
  // asked for before the window manager had taken the window may be lost).
  auto* frameWatch = new QTimer(&window_);
  frameWatch->setInterval(kFrameLookEvery);
  QObject::connect(frameWatch, &QTimer::timeout, &window_, [this, frameWatch, looks = 0]() mutable {
    bool whole = false;
    if (FrameSize() != QSize(0, 0) && window_.screen()) {
      // Placed once the frame is first known, then looked at again.
      const bool first = !frameKnown_;
      frameKnown_ = true;
      whole = !first && window_.screen()->availableGeometry().contains(window_.geometry().marginsAdded(FrameMargins()));
      if (!whole) FitAndPlace();
    }
    if (whole || ++looks == kFrameLooks) frameWatch->deleteLater();
  });
  frameWatch->start();
}

// The frame around the client as the window system tells it now; none until
// the window manager has drawn it. The widget's own frame geometry is
// refreshed only by a move or resize, and misses a frame drawn after them.
QMargins WindowPlacement::FrameMargins() const {
  return window_.windowHandle() ? window_.windowHandle()->frameMargins() : QMargins();
}

QSize WindowPlacement::FrameSize() const {
  const QMargins margins = FrameMargins();
  return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

void WindowPlacement::FitAndPlace() {
  const QRect available = window_.screen()->availableGeometry();
  const QMargins margins = FrameMargins();
  const bool known = frameKnown_ || FrameSize() != QSize(0, 0);
  // A frame known is rounded to whole pixels at a scale other than 1: one
  // more keeps its last device pixel on the screen too.
  const QSize rounding = window_.devicePixelRatioF() != 1.0 ? QSize(1, 1) : QSize(0, 0);
  const QSize frame = known ? FrameSize() + rounding
                            : QSize(kFrameRoom.left() + kFrameRoom.right(), kFrameRoom.top() + kFrameRoom.bottom());
  FitToScreen(available, frame);
  const QSize size = window_.size();
  const QRect first(PlaceOnScreen(QRect(designed_, size + frame), available), size + frame);
  // A further window steps down and right, or up and left where the screen
  // has no room that way, by a title bar and a menu bar: the window before
  // keeps both in sight.
  const int stepBy = (known ? margins.top() : kFrameRoom.top()) + window_.menuBar()->height();
  const QPoint step = QPoint(stepBy, stepBy) * (number_ - 1);
  const QRect further = first.translated(step);
  const QPoint place = PlaceOnScreen(available.contains(further) ? further : first.translated(-step), available);
  // Inside a known frame the client is placed itself: a widget's move counts
  // the frame the widget saw last, which may be none.
  if (known)
    window_.setGeometry(QRect(place + QPoint(margins.left(), margins.top()), size));
  else
    window_.move(place);
}

// A window larger than the screen's free area, its frame counted (a large
// scale on a small screen), keeps every control within reach: its client
// then scrolls inside a window that fits. A scroll bar takes room of its
// own: the window widens for a vertical one (and heightens for a horizontal
// one) where the screen has the room, so that one is not needed for the
// other's sake.
void WindowPlacement::FitToScreen(const QRect& available, const QSize& frame) {
  const QSize room = available.size() - frame;
  auto* scroll = window_.findChild<QScrollArea*>("ScrollBox1");
  const QSize client = scroll ? scroll->widget()->size() : window_.centralWidget()->size();
  const QSize whole(client.width(), window_.menuBar()->height() + client.height());
  if (whole.width() <= room.width() && whole.height() <= room.height()) return;
  // Once fitted it only shrinks: a frame known later is rounded to whole
  // pixels at a scale, and growing to it could put the frame's edge a pixel
  // off the screen.
  const QSize most = scroll ? room.boundedTo(window_.size()) : room;
  if (!scroll) {
    scroll = new QScrollArea(&window_);
    scroll->setObjectName("ScrollBox1");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(window_.takeCentralWidget());
    window_.setCentralWidget(scroll);
    scrolled_();
  }
  const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
  QSize wanted = whole;
  if (whole.height() > room.height()) wanted.rwidth() += bar;
  if (whole.width() > room.width()) wanted.rheight() += bar;
  window_.setFixedSize(wanted.boundedTo(most));
}
