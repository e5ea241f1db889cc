#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QThread>

#include "window/Unit1.h"

// Whether the Port menu still shows only that it is looking.
inline bool PortMenuLooking(const TForm1& form) {
  const QList<QAction*> items = form.Port1->actions();
  return items.size() == 1 && items.front()->text() == "Looking for ports\u2026";
}

// Opens the Port menu as a click would and lets its look at the ports end;
// false where it has not ended within ten seconds.
inline bool LookAtPorts(TForm1& form) {
  form.Port1Show();
  const QDeadlineTimer deadline(10000);
  while (PortMenuLooking(form)) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(1);
    QApplication::processEvents();
  }
  return true;
}
