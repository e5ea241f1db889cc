#pragma once

#include <QFontMetrics>
#include <QString>

// Text from outside (a field, a program's name), fit to quote in a message
// box: one line, with line breaks and other control and format characters
// written as \xNN of their bytes, as tarvolin-send writes them; cut in the
// middle to maxWidth pixels; and isolated, so that right-to-left letters or
// a direction override in it cannot reorder the sentence around it.
QString BoxQuote(const QString& text, const QFontMetrics& metrics, int maxWidth);

// Any box text on one line: its control characters written as \xNN.
QString OneLine(const QString& text);
