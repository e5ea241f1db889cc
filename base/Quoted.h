#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from outside, fit for a message: in single quotes, at most maxBytes
// of it (cut in the middle with "...", so a long path keeps its start and
// its file's name), every byte that is not printable ASCII written as \xNN
// and a backslash doubled, so no file can put escape sequences or megabytes
// on a terminal, and every quote reads back one way.
std::string Quoted(std::string_view text, std::size_t maxBytes = 40);

// The same without the quotes, for a name that stands in a sentence of its
// own (a program's name from the process table).
std::string Escaped(std::string_view text, std::size_t maxBytes = 40);
