#pragma once

// Whether this process holds the capability (CAP_FOWNER, CAP_SYS_RAWIO…)
// in its effective set now; false where the system will not say.
bool HoldsCapability(int capability);
