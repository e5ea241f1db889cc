#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <vector>

// A message box as the user saw it.
struct Box {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat format = Qt::AutoText;
  QRect frame;
};

// Answers the next message box with OK and reports what it showed.
class BoxWatcher {
 public:
  BoxWatcher() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seen_.push_back({box->icon(), box->windowTitle(), box->text(), box->standardButtons(), box->textFormat(),
                       box->frameGeometry()});
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start();
  }
  const std::vector<Box>& Seen() const { return seen_; }

 private:
  QTimer timer_;
  std::vector<Box> seen_;
};
