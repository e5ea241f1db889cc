#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a JPEG held in memory with libjpeg; a null image when the data is
// no JPEG it can read.
QImage DecodeJpeg(const QByteArray& data);
