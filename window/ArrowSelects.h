#pragma once

#include <QObject>

// Installed on option buttons of an exclusive group: an arrow key that moves
// the focus to another button of the group selects it, as on the classic
// desktop, even where the group had no selection yet (Qt then moves only
// the focus).
class ArrowSelects : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  bool moving_ = false;
};
