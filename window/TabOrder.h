#pragma once

#include <utility>
#include <vector>

class QButtonGroup;
class QGroupBox;
class QWidget;

// The window's tab order, as a classic window keeps it: a group box is one
// stop, at its group's selected button (else its first); a button of a
// group outside a box is a stop only while it is its group's stop.
class TabOrder {
 public:
  using Box = std::pair<QGroupBox*, QButtonGroup*>;
  TabOrder() = default;
  TabOrder(std::vector<QWidget*> entries, std::vector<Box> boxes)
      : entries_(std::move(entries)), boxes_(std::move(boxes)) {}

  // Moves the focus to the next stop, or the one before, from the stop it
  // is in (a spin field's text, a group's other button).
  void Move(bool next) const;

 private:
  QWidget* StopAt(QWidget* entry) const;

  std::vector<QWidget*> entries_;
  std::vector<Box> boxes_;
};
