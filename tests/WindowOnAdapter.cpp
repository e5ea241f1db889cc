// Drives the real window, offscreen, on a real adapter through libftdi, as a
// user would: the run's fields typed in, the delay set, the clock pacing's
// time per iteration given in its dialog, Port > the adapter, Program.
// Prints every box the window shows; exits 0 when the run ended with none.
//   window-on-adapter PORT NS DELAY GIORNO MESE ANNO DAY ORE MINUTI KEY1 KEY2
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "PortMenu.h"
#include "parallel_port/SystemPorts.h"
#include "programming/BusyWait.h"
#include "usb_adapter/FtdiMpsseLink.h"
#include "window/ClassicLook.h"
#include "window/SpinField.h"
#include "window/Unit1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 12) {
    std::fprintf(stderr, "usage: window-on-adapter PORT NS DELAY GIORNO MESE ANNO DAY ORE MINUTI KEY1 KEY2\n");
    return 2;
  }
  UseClassicLook();
  SystemPorts ports;  // none made ready: the run must go to the adapter
  BusyWaiter wait;
  SystemClock clock;
  WindowReach reach;
  reach.listUsbAdapters = ListFtdiAdapters;
  reach.openMpsse = OpenFtdiMpsse;
  TForm1 form(ports, wait, clock, {}, reach);
  form.show();

  int boxes = 0;
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&boxes, ns = QString(argv[2])] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QInputDialog*>(modal)) {
      dialog->setTextValue(ns);
      dialog->accept();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      std::printf("box: %s\n", qPrintable(box->text()));
      ++boxes;
      box->button(QMessageBox::Ok)->click();
    }
  });
  answer.start();

  form.Clock1->trigger();
  form.Delay->setValue(QString(argv[3]).toInt());
  SpinField* fields[] = {form.Giorno, form.Mese, form.Anno, form.Day, form.Ore, form.Minuti, form.KEY1, form.KEY2};
  for (int i = 0; i < 8; ++i) fields[i]->findChild<QLineEdit*>()->setText(argv[4 + i]);
  if (!LookAtPorts(form)) {
    std::printf("the Port menu's look did not end\n");
    return 1;
  }
  bool chosen = false;
  for (QAction* action : form.Port1->actions())
    if (action->isEnabled() && action->text().startsWith(argv[1])) {
      action->trigger();
      chosen = true;
      break;
    }
  std::printf("title: %s\n", qPrintable(form.windowTitle()));
  if (!chosen) {
    std::printf("no usable %s in the Port menu\n", argv[1]);
    return 1;
  }
  form.Button1Click();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (form.Busy() && std::chrono::steady_clock::now() < giveUp)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  QApplication::processEvents(QEventLoop::AllEvents, 200);
  std::printf("boxes: %d\n", boxes);
  return form.Busy() || boxes != 0 ? 1 : 0;
}
