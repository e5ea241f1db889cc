#include "window/JpegPicture.h"

#include <QFile>
#include <QPainter>

#include "window/JpegImage.h"

JpegPicture::JpegPicture(const QString& resource, QWidget* parent) : QWidget(parent) {
  QFile file(resource);
  if (file.open(QIODevice::ReadOnly)) image_ = DecodeJpeg(file.readAll());
}

void JpegPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setClipRect(rect());
  painter.drawImage(QPoint(0, 0), image_);
}
