#pragma once

#include <cstdint>

// The ports this process holds, as a handler for the program's own faults
// may reach them: a plain function and a number (a device's descriptor, an
// I/O address), written with no lock and no allocation.
using LastResortWrite = void (*)(int handle, std::uint8_t level);

// A port taken: a fault from now on leaves its lines at rest, then at the
// closing level. Any thread may hold and give back its own ports.
void HoldForLastResort(LastResortWrite write, int handle);
// The port given back: a fault no longer touches it.
void ReleaseFromLastResort(LastResortWrite write, int handle);

// Writes level to every port held; safe in a signal handler.
void PutHeldPortsAt(std::uint8_t level);
