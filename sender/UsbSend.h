#pragma once

#include "sender/RunOutputs.h"
#include "sender/SendCommand.h"
#include "sender/SendOptions.h"

// A run on a USB adapter: the frame as one MPSSE command stream, timed by the
// chip, its outputs showing the chip's times. Returns the exit status.
int RunUsbSend(const SendRequest& request, Outputs& outputs, SendContext& context);
