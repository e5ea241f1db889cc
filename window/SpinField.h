#pragma once

#include <QAbstractSpinBox>
#include <cstdint>

// A number field with up and down buttons that keeps whatever text the user
// typed until it loses the focus: typing lets through only what can make a
// number, stepping stays in range, and leaving the field pulls a number that
// is out of range back to the nearest bound. A text that is no number stays,
// stepped or not: Program reports it.
class SpinField : public QAbstractSpinBox {
  Q_OBJECT
  // What Qt's accessibility reads of a spin box: its number and its range.
  // A text that is no number reads as the minimum, as a step counts it.
  Q_PROPERTY(int value READ Value WRITE SetValue)
  Q_PROPERTY(int minimum READ Minimum CONSTANT)
  Q_PROPERTY(int maximum READ Maximum CONSTANT)

 public:
  SpinField(std::int32_t minimum, std::int32_t maximum, std::int32_t start, QWidget* parent);

  QString Text() const;
  int Value() const;
  void SetValue(int value);
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  // A number outside the range becomes the nearest bound, as when the field
  // loses the focus; any other text stays.
  void KeepInRange();

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 protected:
  StepEnabled stepEnabled() const override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool IsTypable(QChar c) const;

  std::int32_t minimum_;
  std::int32_t maximum_;
};
