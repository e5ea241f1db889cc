#pragma once

#include <QObject>
#include <vector>

// Drops every mouse, key and wheel event of the application while installed,
// so that input made during a run is lost rather than acted on afterwards.
// Only the way out stays open: the widgets given (the Exit button, the menu
// bar and its File menu), and the Tab and Alt keys that lead to them.
class InputBlocker : public QObject {
 public:
  explicit InputBlocker(std::vector<QObject*> wayOut = {}) : wayOut_(std::move(wayOut)) {}
  void SetWayOut(std::vector<QObject*> wayOut) { wayOut_ = std::move(wayOut); }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  bool OnTheWayOut(QObject* receiver, QEvent* event) const;

  std::vector<QObject*> wayOut_;
};
