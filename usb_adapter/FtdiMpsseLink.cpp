#include "usb_adapter/FtdiMpsseLink.h"

#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>

#include "usb_adapter/MpsseCommands.h"
#include "usb_adapter/MpssePieces.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Status packets come at least this often (the chip's latency timer), so a
// run looks for a stop about as often: the link's promise in MpsseLink.h.
constexpr unsigned char kLatencyTimerMs = kStopLookMs;
// Reads come back at least this often, status packet or not, so a stop is
// seen even from a chip that sends none.
constexpr int kReadTimeoutMs = 100;
// The smallest bulk packet a chip on the bus may have (full speed), where
// libftdi has not said its own.
constexpr std::size_t kSmallestPacket = 64;
// How long the MPSSE may take to answer a bad command at set-up, and the
// lines to read back after a stop: each a few milliseconds when all is well.
constexpr milliseconds kSetUpAnswerWithin = seconds(1);
constexpr milliseconds kReadBackWithin = seconds(2);
// How long a stop waits for the queued transfers to be cancelled, looking
// at their callbacks this often.
constexpr milliseconds kCancelWithin = seconds(2);
constexpr long kCancelLookUs = 100000;

struct FtdiFree {
  void operator()(ftdi_context* ftdi) const { ftdi_free(ftdi); }
};
using Ftdi = std::unique_ptr<ftdi_context, FtdiFree>;

std::string DevicePath(std::uint8_t bus, std::uint8_t address) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", unsigned{bus}, unsigned{address});
  return path;
}

// Why this user cannot open the device file, with the remedy; empty if it can.
std::string AccessProblem(const std::string& device) {
  if (access(device.c_str(), R_OK | W_OK) == 0) return {};
  if (errno == EACCES)
    return "no permission on " + device +
           ": install the package (its udev rule gives the seat's user and the plugdev group the FT232H and FT2232H), "
           "or join plugdev, then plug the adapter in again";
  return device + ": " + std::strerror(errno);
}

// A serial as the bus gives it may hold anything; what cannot be typed
// after usb: becomes '?'.
std::string PrintableSerial(const char* serial) {
  std::string text(serial);
  for (char& c : text)
    if (!std::isgraph(static_cast<unsigned char>(c)) || c == ':') c = '?';
  return text;
}

// Reads exactly n bytes, or fewer when the time is up or the adapter fails
// (then a negative libusb code).
int ReadExactly(ftdi_context* ftdi, std::uint8_t* bytes, int n, milliseconds within) {
  const auto giveUp = Clock::now() + within;
  int have = 0;
  while (have < n && Clock::now() < giveUp) {
    const int got = ftdi_read_data(ftdi, bytes + have, n - have);
    if (got < 0 && got != LIBUSB_ERROR_TIMEOUT) return got;
    if (got > 0) have += got;
  }
  return have;
}

std::string UsbError(int code) { return code < 0 ? libusb_strerror(static_cast<libusb_error>(code)) : "no answer"; }

// One bulk transfer of a stream's piece: all of them are submitted at once.
struct Piece {
  libusb_transfer* transfer = nullptr;
  bool done = false;
  libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
  int moved = 0;
};

void LIBUSB_CALL PieceDone(libusb_transfer* transfer) {
  auto* piece = static_cast<Piece*>(transfer->user_data);
  piece->status = transfer->status;
  piece->moved = transfer->actual_length;
  piece->done = true;
}

class FtdiMpsseLink final : public MpsseLink {
 public:
  FtdiMpsseLink(Ftdi ftdi, std::string label) : ftdi_(std::move(ftdi)), label_(std::move(label)) {}
  ~FtdiMpsseLink() override {
    CancelPieces();
    // The bit mode stays MPSSE: leaving it would let the pull-ups raise
    // every line, and the device must be left at the closing level.
    ftdi_usb_close(ftdi_.get());
  }

  Result<MpssePlayed> Play(std::span<const std::uint8_t> stream, const std::function<bool()>& stopRequested,
                           std::int64_t giveUpAfterNs) override;
  Result<void> Abandon(std::span<const std::uint8_t> levels) override;

 private:
  Result<void> SubmitPieces();
  void CancelPieces();
  std::string PieceFailure() const;

  Ftdi ftdi_;
  std::string label_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::unique_ptr<Piece>> pieces_;
};

// All pieces in flight at once, so the chip never waits for the host.
Result<void> FtdiMpsseLink::SubmitPieces() {
  const std::size_t packet = std::max<std::size_t>(ftdi_->max_packet_size, kSmallestPacket);
  const Result<std::vector<StreamPiece>> cut = CutBetweenCommands(bytes_, packet);
  if (!cut.ok()) return Result<void>::Failure(cut.error());
  for (const auto& [offset, length] : cut.value()) {
    Piece& piece = *pieces_.emplace_back(std::make_unique<Piece>());
    piece.transfer = libusb_alloc_transfer(0);
    if (!piece.transfer) return Result<void>::Failure("out of memory for a USB transfer");
    // No time limit: a piece waits as long as the chip is busy with the ones before it.
    libusb_fill_bulk_transfer(piece.transfer, ftdi_->usb_dev, static_cast<unsigned char>(ftdi_->in_ep),
                              bytes_.data() + offset, static_cast<int>(length), PieceDone, &piece, 0);
    if (const int code = libusb_submit_transfer(piece.transfer); code < 0) {
      piece.done = true;
      return Result<void>::Failure("the stream could not be handed to " + label_ + ": " + UsbError(code));
    }
  }
  return Result<void>::Done();
}

void FtdiMpsseLink::CancelPieces() {
  for (const auto& piece : pieces_)
    if (piece->transfer && !piece->done) libusb_cancel_transfer(piece->transfer);
  const auto giveUp = Clock::now() + kCancelWithin;
  auto pending = [this] {
    return std::any_of(pieces_.begin(), pieces_.end(), [](const auto& p) { return p->transfer && !p->done; });
  };
  while (pending() && Clock::now() < giveUp) {
    timeval slice{0, kCancelLookUs};
    libusb_handle_events_timeout_completed(ftdi_->usb_ctx, &slice, nullptr);
  }
  if (pending()) {
    // A transfer the library still holds may yet call back: its piece and
    // the transfer stay allocated rather than be freed under it.
    for (auto& piece : pieces_) (void)piece.release();
  } else {
    for (const auto& piece : pieces_) libusb_free_transfer(piece->transfer);
  }
  pieces_.clear();
}

std::string FtdiMpsseLink::PieceFailure() const {
  for (const auto& piece : pieces_)
    if (piece->done && (piece->status != LIBUSB_TRANSFER_COMPLETED || piece->moved != piece->transfer->length))
      return piece->status == LIBUSB_TRANSFER_NO_DEVICE
                 ? "the adapter is gone (unplugged?)"
                 : "a transfer to the adapter failed (libusb status " + std::to_string(piece->status) + ")";
  return {};
}

Result<MpssePlayed> FtdiMpsseLink::Play(std::span<const std::uint8_t> stream,
                                        const std::function<bool()>& stopRequested, std::int64_t giveUpAfterNs) {
  bytes_.assign(stream.begin(), stream.end());
  bytes_.insert(bytes_.end(), {mpsse::kReadHighByte, mpsse::kSendImmediate});
  MpssePlayed played;
  const auto started = Clock::now();
  if (Result<void> submitted = SubmitPieces(); !submitted.ok()) return Result<MpssePlayed>::Failure(submitted.error());
  played.transfers = static_cast<std::int64_t>(pieces_.size());

  // Reads return on every status packet (the latency timer's), so the stop
  // flag is seen promptly; they also drive the pieces' callbacks.
  const auto giveUp = started + std::chrono::nanoseconds(giveUpAfterNs);
  for (;;) {
    const int got = ftdi_read_data(ftdi_.get(), &played.readBack, 1);
    if (got == 1) break;
    if (got < 0 && got != LIBUSB_ERROR_TIMEOUT)
      return Result<MpssePlayed>::Failure(label_ + " failed mid-run: " + UsbError(got) + " (unplugged?)");
    if (std::string failure = PieceFailure(); !failure.empty())
      return Result<MpssePlayed>::Failure(label_ + " failed mid-run: " + failure);
    if (stopRequested()) {
      played.stopped = true;
      return played;
    }
    if (Clock::now() > giveUp)
      return Result<MpssePlayed>::Failure(label_ + " did not finish the run in time: no read-back came");
  }
  played.elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count();
  CancelPieces();  // all done by now: the read-back came after them
  return played;
}

Result<void> FtdiMpsseLink::Abandon(std::span<const std::uint8_t> levels) {
  CancelPieces();
  if (ftdi_tcioflush(ftdi_.get()) < 0)
    return Result<void>::Failure("the purge of " + label_ + " failed: " + ftdi_get_error_string(ftdi_.get()));
  std::vector<std::uint8_t> bytes;
  for (const std::uint8_t level : levels) bytes.insert(bytes.end(), {mpsse::kSetHighByte, level, mpsse::kAllOutputs});
  bytes.insert(bytes.end(), {mpsse::kReadHighByte, mpsse::kSendImmediate});
  if (ftdi_write_data(ftdi_.get(), bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
    return Result<void>::Failure("the levels after the stop could not be sent to " + label_ + ": " +
                                 ftdi_get_error_string(ftdi_.get()));
  std::uint8_t level = 0;
  const int got = ReadExactly(ftdi_.get(), &level, 1, kReadBackWithin);
  if (got != 1 || level != levels.back())
    return Result<void>::Failure("after the stop " + label_ + " did not read back the closing level (" +
                                 (got == 1 ? "it read " + std::to_string(level) : UsbError(got)) + ")");
  return Result<void>::Done();
}

// The MPSSE on, checked to answer a bad command as the command set says, and
// its clock set for the run, checked the same way.
Result<void> SetUp(ftdi_context* ftdi) {
  auto failed = [ftdi](const std::string& step) {
    return Result<void>::Failure(step + " failed: " + ftdi_get_error_string(ftdi));
  };
  if (ftdi_usb_reset(ftdi) < 0) return failed("the reset");
  // The read-back itself goes out at once (0x87), whatever the timer.
  if (ftdi_set_latency_timer(ftdi, kLatencyTimerMs) < 0) return failed("setting the latency timer");
  if (ftdi_set_bitmode(ftdi, 0, BITMODE_RESET) < 0 || ftdi_set_bitmode(ftdi, 0, BITMODE_MPSSE) < 0)
    return failed("switching to MPSSE mode");
  if (ftdi_tcioflush(ftdi) < 0) return failed("the purge");
  for (const std::uint8_t bad : {mpsse::kSyncCommand, mpsse::kSetUpCheckCommand}) {
    std::vector<std::uint8_t> bytes;
    if (bad == mpsse::kSetUpCheckCommand) bytes.assign(std::begin(mpsse::kClockSetup), std::end(mpsse::kClockSetup));
    bytes.push_back(bad);
    if (ftdi_write_data(ftdi, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
      return failed("writing to the MPSSE");
    std::uint8_t reply[2] = {0, 0};
    const int got = ReadExactly(ftdi, reply, 2, kSetUpAnswerWithin);
    if (got != 2 || reply[0] != mpsse::kBadCommandReply || reply[1] != bad)
      return Result<void>::Failure(bad == mpsse::kSyncCommand
                                       ? "its MPSSE does not answer (no 0xFA 0xAA to the sync)"
                                       : "its MPSSE did not take the clock set-up (the H chips' commands)");
  }
  return Result<void>::Done();
}

}  // namespace

std::vector<UsbAdapter> ListFtdiAdapters() {
  std::vector<UsbAdapter> adapters;
  Ftdi ftdi(ftdi_new());
  ftdi_device_list* list = nullptr;
  if (!ftdi || ftdi_usb_find_all(ftdi.get(), &list, 0, 0) < 0) return adapters;
  for (ftdi_device_list* d = list; d; d = d->next) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(d->dev, &descriptor) < 0) continue;
    UsbAdapter adapter{ChipOf(descriptor.bcdDevice),     {}, {}, {}, {}, libusb_get_bus_number(d->dev),
                       libusb_get_device_address(d->dev)};
    adapter.device = DevicePath(adapter.bus, adapter.address);
    adapter.location = "bus " + std::to_string(adapter.bus) + " device " + std::to_string(adapter.address);
    adapter.accessProblem = AccessProblem(adapter.device);
    char serial[128] = "";
    if (adapter.accessProblem.empty() && descriptor.iSerialNumber != 0 &&
        ftdi_usb_get_strings(ftdi.get(), d->dev, nullptr, 0, nullptr, 0, serial, sizeof serial) == 0)
      adapter.serial = PrintableSerial(serial);
    adapters.push_back(std::move(adapter));
  }
  ftdi_list_free(&list);
  return adapters;
}

MpsseLinkOpening OpenFtdiMpsse(const ChosenAdapter& chosen) {
  const std::string label = AdapterLabel(chosen.adapter, chosen.channel);
  Ftdi ftdi(ftdi_new());
  if (!ftdi) return MpsseLinkOpening::Failure("libftdi could not start");
  ftdi_set_interface(ftdi.get(), chosen.channel == 'B' ? INTERFACE_B : INTERFACE_A);
  if (ftdi_usb_open_bus_addr(ftdi.get(), chosen.adapter.bus, chosen.adapter.address) < 0) {
    const std::string problem = AccessProblem(chosen.adapter.device);
    return MpsseLinkOpening::Failure(
        label + " could not be opened: " + (problem.empty() ? ftdi_get_error_string(ftdi.get()) : problem));
  }
  ftdi->usb_read_timeout = kReadTimeoutMs;
  if (Result<void> setUp = SetUp(ftdi.get()); !setUp.ok()) {
    ftdi_usb_close(ftdi.get());
    return MpsseLinkOpening::Failure(label + ": " + setUp.error());
  }
  return std::unique_ptr<MpsseLink>(std::make_unique<FtdiMpsseLink>(std::move(ftdi), label));
}
