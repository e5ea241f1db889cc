#pragma once

#include <QImage>
#include <QWidget>

// A picture drawn unscaled from the control's top-left corner, clipped to it.
class JpegPicture : public QWidget {
  Q_OBJECT
 public:
  JpegPicture(const QString& resource, QWidget* parent);
  const QImage& Image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};
