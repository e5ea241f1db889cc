#include "transfer-hold.h"

#include <limits.h>

/* Decimal digits up to the separator (or the end when it is '\0'); no
 * sign, no spaces, no overflow. */
static bool number(const char** text, char separator, unsigned long* value) {
  const char* at = *text;
  unsigned long result = 0;
  if (*at < '0' || *at > '9') return false;
  for (; *at >= '0' && *at <= '9'; ++at) {
    unsigned digit = (unsigned)(*at - '0');
    if (result > (ULONG_MAX - digit) / 10u) return false;
    result = result * 10u + digit;
  }
  if (*at != separator) return false;
  *text = separator == '\0' ? at : at + 1;
  *value = result;
  return true;
}

bool transfer_hold_parse(const char* text, struct transfer_hold* hold) {
  struct transfer_hold parsed = {.channel = 0};
  if ((text[0] == 'A' || text[0] == 'B') && text[1] == ':') {
    parsed.channel = text[0] == 'B' ? 1 : 0;
    text += 2;
  }
  if (!number(&text, ':', &parsed.transfer) || !number(&text, '\0', &parsed.milliseconds)) return false;
  if (parsed.transfer == 0 || parsed.milliseconds > TRANSFER_HOLD_LONGEST_MS) return false;
  *hold = parsed;
  return true;
}

unsigned long transfer_hold_ms(const struct transfer_hold* holds, size_t count, int channel, unsigned long transfer) {
  unsigned long longest = 0;
  for (size_t i = 0; i < count; ++i) {
    if (holds[i].channel == channel && holds[i].transfer == transfer && holds[i].milliseconds > longest)
      longest = holds[i].milliseconds;
  }
  return longest;
}
