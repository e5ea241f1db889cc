#include "window/ClassicLook.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QStyleFactory>

namespace {

constexpr const char* kWineFonts = "/usr/share/wine/fonts/";

void RegisterWineFont(const char* file) {
  const QString path = QString(kWineFonts) + file;
  if (QFile::exists(path)) QFontDatabase::addApplicationFont(path);
}

}  // namespace

void UseClassicLook() {
  if (QStyle* style = QStyleFactory::create("Windows")) QApplication::setStyle(style);
  RegisterWineFont("ms_sans_serif.ttf");
  RegisterWineFont("tahoma.ttf");
  RegisterWineFont("tahomabd.ttf");
  QApplication::setFont(WindowFont());
}

// Wine's MS Sans Serif has bitmaps only (13, 16 and 20 pixels). On a scaled
// screen Qt draws such a font at its bitmap size, spaced out to the scaled
// advances: there Tahoma, its scalable successor, stands in.
QFont WindowFont() {
  const bool scaled = !qFuzzyCompare(qApp->devicePixelRatio(), 1.0);
  const bool bitmapOnly = !QFontDatabase::isSmoothlyScalable("MS Sans Serif");
  QFont font;
  font.setFamilies({scaled && bitmapOnly ? "Tahoma" : "MS Sans Serif", "DejaVu Sans", "Sans Serif"});
  font.setPixelSize(11);
  return font;
}

QFont TahomaFont(int pixels) {
  QFont font;
  font.setFamilies({"Tahoma", "DejaVu Sans", "Sans Serif"});
  font.setPixelSize(pixels);
  font.setBold(true);
  font.setItalic(true);
  return font;
}
