#pragma once

#include <QObject>

// Installed on option buttons of an exclusive group: the arrow keys go round
// all the group's buttons in its order and select the one they reach, as on
// the classic desktop, even where the group had no selection yet; no arrow
// is a dead end, and none leaves the group.
class ArrowSelects : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;
};
