#include "window/InputBlocker.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return true;
    default: return false;
  }
}

bool IsKey(QEvent::Type type) {
  return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
}

}  // namespace

bool InputBlocker::OnTheWayOut(QObject* receiver, QEvent* event) const {
  if (IsKey(event->type())) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Walking the focus and opening the menu bar change nothing a run uses.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Alt) return true;
  }
  return std::any_of(wayOut_.begin(), wayOut_.end(), [receiver](QObject* out) {
    auto* widget = qobject_cast<QWidget*>(out);
    auto* inside = qobject_cast<QWidget*>(receiver);
    return receiver == out || (widget && inside && widget->isAncestorOf(inside));
  });
}

// The window system's input reaches the window first, which hands it on to
// its widgets; it is judged there, where its receiver is known.
bool InputBlocker::eventFilter(QObject* receiver, QEvent* event) {
  return IsInput(event->type()) && !receiver->isWindowType() && !OnTheWayOut(receiver, event);
}
