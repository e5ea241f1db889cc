#include "chosen_port/PortRequest.h"

Result<PortRequest> ReadPortRequest(const std::string& text) {
  if (!IsUsbPortName(text)) return PortRequest{text, ParseParallelPortName(text)};
  const Result<UsbAdapterChoice> choice = ParseUsbPortName(text);
  if (!choice.ok()) return Result<PortRequest>::Failure(choice.error());
  return PortRequest{text, choice.value()};
}
