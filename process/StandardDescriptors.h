#pragma once

// Makes sure descriptors 0, 1 and 2 are open before the program opens
// anything else, so no port or file can land on one of them and receive
// messages meant for a terminal. A closed one is opened on /dev/null for
// reading only: writes to it still fail, as they would have.
void OpenStandardDescriptors();
