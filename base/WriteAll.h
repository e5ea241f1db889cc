#pragma once

#include <cstddef>

// Writes all size bytes at data to fd, writing again where a signal cut a
// write short. 0, or the system's reason (an errno) for the write that
// failed; EIO for one that took nothing.
int WriteAll(int fd, const char* data, std::size_t size);
