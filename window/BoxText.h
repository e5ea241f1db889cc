#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringList>

// Text from outside (a field, a program's name), fit to quote in a message
// box: one line, with line breaks and other control and format characters
// written as \xNN of their bytes, as tarvolin-send writes them; cut in the
// middle to maxWidth pixels; and isolated, so that right-to-left letters or
// a direction override in it cannot reorder the sentence around it.
QString BoxQuote(const QString& text, const QFontMetrics& metrics, int maxWidth);

// Any box text on one line: its control characters written as \xNN.
QString OneLine(const QString& text);

// A line of text broken at its spaces into lines no wider than maxWidth
// pixels, as a menu item too wide for the screen is shown; a word wider on
// its own is cut in the middle.
QStringList WrappedLines(const QString& text, const QFontMetrics& metrics, int maxWidth);
