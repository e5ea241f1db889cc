#include "chosen_port/PortRequest.h"

Result<PortRequest> ReadPortRequest(const std::string& text) {
  if (!IsUsbPortName(text)) {
    const ParallelPortName name = ParseParallelPortName(text);
    if (name.kind == ParallelPortName::Kind::NamesNone) return Result<PortRequest>::Failure(NamesNoPort(text));
    return PortRequest{text, name};
  }
  const Result<UsbAdapterChoice> choice = ParseUsbPortName(text);
  if (!choice.ok()) return Result<PortRequest>::Failure(choice.error());
  return PortRequest{text, choice.value()};
}
