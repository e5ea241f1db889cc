#include "window/BoxText.h"

#include <QList>

namespace {

constexpr char16_t kFirstStrongIsolate = u'\u2068';
constexpr char16_t kPopDirectionalIsolate = u'\u2069';

bool BreaksTheLine(char32_t c) {
  const QChar::Category category = QChar::category(c);
  return category == QChar::Other_Control || category == QChar::Separator_Line ||
         category == QChar::Separator_Paragraph;
}

// Each character for which escape holds written as its UTF-8 bytes, \xNN,
// or a backslash doubled, as tarvolin-send writes them.
template <typename Escape>
QString Escaped(const QString& text, Escape escape) {
  QString out;
  for (const char32_t c : text.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    if (!escape(c)) {
      out += one;
      continue;
    }
    if (c == U'\\') {
      out += "\\\\";
      continue;
    }
    for (const char byte : one.toUtf8())
      out += QString("\\x%1").arg(static_cast<unsigned char>(byte), 2, 16, QChar('0'));
  }
  return out;
}

}  // namespace

QString BoxQuote(const QString& text, const QFontMetrics& metrics, int maxWidth) {
  const QString escaped = Escaped(
      text, [](char32_t c) { return c == U'\\' || BreaksTheLine(c) || QChar::category(c) == QChar::Other_Format; });
  return QChar(kFirstStrongIsolate) + metrics.elidedText(escaped, Qt::ElideMiddle, maxWidth) +
         QChar(kPopDirectionalIsolate);
}

QString OneLine(const QString& text) { return Escaped(text, BreaksTheLine); }

QStringList WrappedLines(const QString& text, const QFontMetrics& metrics, int maxWidth) {
  QStringList lines;
  QString line;
  for (const QString& word : text.split(' ')) {
    const QString longer = line.isEmpty() ? word : line + ' ' + word;
    if (line.isEmpty() || metrics.horizontalAdvance(longer) <= maxWidth) {
      line = longer;
      continue;
    }
    lines << metrics.elidedText(line, Qt::ElideMiddle, maxWidth);
    line = word;
  }
  lines << metrics.elidedText(line, Qt::ElideMiddle, maxWidth);
  return lines;
}
