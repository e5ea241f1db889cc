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
  if (!button || !button->group() || event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (!IsArrow(key)) return false;
  // Down and Right go to the next button of the group, Up and Left to the
  // one before, round from the last to the first, whatever their places.
  const QList<QAbstractButton*> buttons = button->group()->buttons();
  const auto count = static_cast<int>(buttons.size());
  const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1 : -1;
  QAbstractButton* reached = buttons[((static_cast<int>(buttons.indexOf(button)) + step) % count + count) % count];
  reached->setFocus(Qt::OtherFocusReason);
  if (!reached->isChecked()) reached->click();
  return true;
}
