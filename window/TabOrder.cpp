#include "window/TabOrder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <algorithm>

namespace {

// Where the tab enters a group: its selected button, else its first one.
QAbstractButton* GroupStop(const QButtonGroup* group) {
  return group->checkedButton() ? group->checkedButton() : group->buttons().front();
}

}  // namespace

QWidget* TabOrder::StopAt(QWidget* entry) const {
  for (const auto& [box, group] : boxes_)
    if (entry == box) return GroupStop(group);
  if (auto* button = qobject_cast<QAbstractButton*>(entry); button && button->group())
    return GroupStop(button->group()) == button ? button : nullptr;
  return entry;
}

void TabOrder::Move(bool next) const {
  std::vector<QWidget*> stops;
  for (QWidget* entry : entries_)
    if (QWidget* stop = StopAt(entry)) stops.push_back(stop);
  if (stops.empty()) return;

  QWidget* focus = QApplication::focusWidget();
  if (auto* button = qobject_cast<QAbstractButton*>(focus); button && button->group())
    focus = GroupStop(button->group());
  const auto at = std::find_if(stops.begin(), stops.end(), [focus](QWidget* stop) {
    return focus && (stop == focus || stop->isAncestorOf(focus));
  });
  const auto count = static_cast<std::ptrdiff_t>(stops.size());
  std::ptrdiff_t index = at == stops.end() ? (next ? -1 : count) : at - stops.begin();
  index = ((index + (next ? 1 : -1)) % count + count) % count;
  stops[static_cast<std::size_t>(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}
