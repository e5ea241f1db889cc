#include "window/SpinField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QWheelEvent>
#include <algorithm>

#include "base/IntegerText.h"

SpinField::SpinField(std::int32_t minimum, std::int32_t maximum, std::int32_t start, QWidget* parent)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum) {
  lineEdit()->setText(QString::number(start));
}

QString SpinField::Text() const { return lineEdit()->text(); }

int SpinField::Value() const {
  const auto value = ParseIntegerText(Text().toStdString());
  return value ? *value : minimum_;
}

// As assistive software sets it: a number in range.
void SpinField::SetValue(int value) { lineEdit()->setText(QString::number(std::clamp(value, minimum_, maximum_))); }

// Any text may stand in the field; only Program decides whether it is a number.
QValidator::State SpinField::validate(QString&, int&) const { return QValidator::Acceptable; }

QAbstractSpinBox::StepEnabled SpinField::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

// One step per arrow, button press or wheel notch, whatever the modifiers:
// Qt would step by ten with Ctrl held. Qt also steps by none for a wheel
// turn too small for a notch; that, like a text that is no number, leaves
// the field as it is.
void SpinField::stepBy(int steps) {
  const auto current = ParseIntegerText(Text().toStdString());
  if (steps == 0 || !current) return;
  lineEdit()->setText(QString::number(std::clamp<std::int64_t>(*current + (steps > 0 ? 1 : -1), minimum_, maximum_)));
}

// A sideways wheel is no step: the number would change unseen.
void SpinField::wheelEvent(QWheelEvent* event) {
  if (event->angleDelta().y() == 0) {
    event->ignore();
    return;
  }
  QAbstractSpinBox::wheelEvent(event);
}

bool SpinField::IsTypable(QChar c) const {
  const QString decimal = locale().decimalPoint();
  return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || (decimal.size() == 1 && c == decimal.front()) ||
         (c.category() == QChar::Other_Control);
}

void SpinField::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter ||
      (!typed.isEmpty() && !std::all_of(typed.begin(), typed.end(), [this](QChar c) { return IsTypable(c); }))) {
    QApplication::beep();
    event->accept();
    return;
  }
  // One step per arrow press; page keys do not jump.
  if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
    event->ignore();
    return;
  }
  QAbstractSpinBox::keyPressEvent(event);
}

void SpinField::focusOutEvent(QFocusEvent* event) {
  // The menu or another window taking the focus for a while is no leaving.
  const Qt::FocusReason reason = event->reason();
  const bool leaving =
      reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason && reason != Qt::ActiveWindowFocusReason;
  if (leaving) KeepInRange();
  QAbstractSpinBox::focusOutEvent(event);
}

void SpinField::KeepInRange() {
  if (const auto value = ParseIntegerText(Text().toStdString()); value && (*value < minimum_ || *value > maximum_))
    lineEdit()->setText(QString::number(std::clamp(*value, minimum_, maximum_)));
}
