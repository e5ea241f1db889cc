#include "window/ArrowSelects.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>

namespace {

bool IsArrow(int key) {
  return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

}  // namespace

bool ArrowSelects::eventFilter(QObject* receiver, QEvent* event) {
  auto* button = qobject_cast<QAbstractButton*>(receiver);
  if (moving_ || !button || !button->group() || event->type() != QEvent::KeyPress ||
      !IsArrow(static_cast<QKeyEvent*>(event)->key()))
    return false;
  // Qt's own handling moves the focus within the group; then the button it
  // reached is selected, running its handler once.
  moving_ = true;
  QApplication::sendEvent(button, event);
  moving_ = false;
  auto* reached = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  if (reached && reached != button && reached->group() == button->group() && !reached->isChecked()) reached->click();
  return true;
}
