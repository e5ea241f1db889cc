#include "usb_adapter/FtdiMpsseLink.h"

#include <fmt/format.h>
#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <optional>

#include "base/HexText.h"
#include "base/ListText.h"
#include "usb_adapter/ExchangeLog.h"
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
// Reads of the lines timed before a run: the least stands for the bus's
// own round trip, as one alone may have waited on something else.
constexpr int kRoundTrips = 3;

struct FtdiFree {
  void operator()(ftdi_context* ftdi) const { ftdi_free(ftdi); }
};
using Ftdi = std::unique_ptr<ftdi_context, FtdiFree>;

std::string DevicePath(std::uint8_t bus, std::uint8_t address) {
  return fmt::format("/dev/bus/usb/{:03}/{:03}", unsigned{bus}, unsigned{address});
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
int ReadExactly(ftdi_context* ftdi, std::uint8_t* bytes, int n, milliseconds within, ExchangeLog& log) {
  const auto giveUp = Clock::now() + within;
  int have = 0;
  while (have < n && Clock::now() < giveUp) {
    const int got = ftdi_read_data(ftdi, bytes + have, n - have);
    if (got < 0 && got != LIBUSB_ERROR_TIMEOUT) {
      log.Note("read failed: libusb " + std::to_string(got));
      return got;
    }
    if (got > 0) have += got;
  }
  log.Bytes("in", {bytes, static_cast<std::size_t>(have)});
  return have;
}

// Writes bytes to the MPSSE, logged; true when all went.
bool WriteAll(ftdi_context* ftdi, std::span<const std::uint8_t> bytes, ExchangeLog& log) {
  log.Bytes("out", bytes);
  const int size = static_cast<int>(bytes.size());
  const bool wrote = ftdi_write_data(ftdi, bytes.data(), size) == size;
  if (!wrote) log.Note(std::string("write failed: ") + ftdi_get_error_string(ftdi));
  return wrote;
}

// The least time a read of the lines took there and back, of a few; none
// where the chip did not answer.
std::optional<std::int64_t> LeastRoundTripNs(ftdi_context* ftdi, ExchangeLog& log) {
  const std::uint8_t readBack[] = {mpsse::kReadHighByte, mpsse::kSendImmediate};
  std::optional<std::int64_t> least;
  for (int trip = 0; trip < kRoundTrips; ++trip) {
    const auto sent = Clock::now();
    std::uint8_t level = 0;
    if (!WriteAll(ftdi, readBack, log) || ReadExactly(ftdi, &level, 1, kSetUpAnswerWithin, log) != 1) return {};
    const std::int64_t tookNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count();
    least = std::min(least.value_or(tookNs), tookNs);
  }
  return least;
}

std::string UsbError(int code) { return code < 0 ? libusb_strerror(static_cast<libusb_error>(code)) : "no answer"; }

// One bulk transfer of a stream's piece: all of them are submitted at once.
struct Piece {
  std::size_t offset = 0;
  libusb_transfer* transfer = nullptr;
  bool done = false;
  Clock::time_point doneAt;  // when the host saw it complete: the chip held it by then
  libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
  int moved = 0;
};

void LIBUSB_CALL PieceDone(libusb_transfer* transfer) {
  auto* piece = static_cast<Piece*>(transfer->user_data);
  piece->doneAt = Clock::now();
  piece->status = transfer->status;
  piece->moved = transfer->actual_length;
  piece->done = true;
}

class FtdiMpsseLink final : public MpsseLink {
 public:
  FtdiMpsseLink(Ftdi ftdi, std::string label, std::unique_ptr<ExchangeLog> log, std::int64_t roundTripNs)
      : ftdi_(std::move(ftdi)), label_(std::move(label)), log_(std::move(log)), roundTripNs_(roundTripNs) {}
  ~FtdiMpsseLink() override {
    CancelPieces();
    // The bit mode stays MPSSE: leaving it would let the pull-ups raise
    // every line, and the device must be left at the closing level.
    ftdi_usb_close(ftdi_.get());
    log_->Note("closed");
  }

  Result<MpssePlayed> Play(std::span<const std::uint8_t> stream, const std::function<bool()>& stopRequested,
                           std::int64_t giveUpAfterNs) override;
  Result<std::uint8_t> Abandon(std::span<const std::uint8_t> commands, std::int64_t commandsNs) override;

 private:
  Result<void> SubmitPieces();
  // Cancels every piece still queued and waits for their callbacks; false
  // when one would not cancel (the chip may yet get it).
  bool CancelPieces();
  void WaitForPieces(Clock::time_point giveUp);
  std::string PieceFailure() const;

  Ftdi ftdi_;
  std::string label_;
  std::unique_ptr<ExchangeLog> log_;
  std::int64_t roundTripNs_;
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
    piece.offset = offset;
    piece.transfer = libusb_alloc_transfer(0);
    if (!piece.transfer) return Result<void>::Failure("out of memory for a USB transfer");
    // No time limit: a piece waits as long as the chip is busy with the ones before it.
    // This leans on libftdi's own context, which its header lays open: its
    // USB handle and context, its packet size, and in_ep, which libftdi names
    // from the chip's side: the endpoint the host writes to (ftdi_write_data
    // sends there too).
    libusb_fill_bulk_transfer(piece.transfer, ftdi_->usb_dev, static_cast<unsigned char>(ftdi_->in_ep),
                              bytes_.data() + offset, static_cast<int>(length), PieceDone, &piece, 0);
    log_->Bytes(fmt::format("piece {} at byte {}, out", pieces_.size() - 1, offset),
                std::span(bytes_).subspan(offset, length));
    if (const int code = libusb_submit_transfer(piece.transfer); code < 0) {
      piece.done = true;
      return Result<void>::Failure("the stream could not be handed to " + label_ + ": " + UsbError(code));
    }
  }
  return Result<void>::Done();
}

void FtdiMpsseLink::WaitForPieces(Clock::time_point giveUp) {
  auto pending = [this] {
    return std::any_of(pieces_.begin(), pieces_.end(), [](const auto& p) { return p->transfer && !p->done; });
  };
  while (pending() && Clock::now() < giveUp) {
    timeval slice{0, kCancelLookUs};
    libusb_handle_events_timeout_completed(ftdi_->usb_ctx, &slice, nullptr);
  }
}

bool FtdiMpsseLink::CancelPieces() {
  for (const auto& piece : pieces_)
    if (piece->transfer && !piece->done) libusb_cancel_transfer(piece->transfer);
  WaitForPieces(Clock::now() + kCancelWithin);
  const bool cancelled =
      std::none_of(pieces_.begin(), pieces_.end(), [](const auto& p) { return p->transfer && !p->done; });
  if (!cancelled) {
    // A transfer the library still holds may yet call back: its piece and
    // the transfer stay allocated rather than be freed under it.
    for (auto& piece : pieces_) (void)piece.release();
  } else {
    for (const auto& piece : pieces_) libusb_free_transfer(piece->transfer);
  }
  pieces_.clear();
  return cancelled;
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
  played.roundTripNs = roundTripNs_;
  const auto started = Clock::now();
  log_->Note(fmt::format("the stream handed over: {} bytes, the read-back's 0x{:02x} 0x{:02x} last", bytes_.size(),
                         mpsse::kReadHighByte, mpsse::kSendImmediate));
  if (Result<void> submitted = SubmitPieces(); !submitted.ok()) {
    log_->Note(submitted.error());
    return Result<MpssePlayed>::Failure(submitted.error());
  }
  played.transfers = static_cast<std::int64_t>(pieces_.size());

  // Reads return on every status packet (the latency timer's), so the stop
  // flag is seen promptly; they also drive the pieces' callbacks. They take
  // the stream's samples as they come, then the read-back, a byte at a
  // time: libftdi returns a byte as soon as its packet is in, and so each
  // is stamped when the host first held it, not when a later one came.
  const auto giveUp = started + std::chrono::nanoseconds(giveUpAfterNs);
  std::vector<std::uint8_t> read(ReadsIn(bytes_));
  std::size_t have = 0;
  for (;;) {
    const int got = ftdi_read_data(ftdi_.get(), read.data() + have, 1);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
      played.samplesNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count());
    }
    if (have == read.size()) break;
    std::string failure;
    if (got < 0 && got != LIBUSB_ERROR_TIMEOUT)
      failure = label_ + " failed mid-run: " + UsbError(got) + " (unplugged?)";
    if (const std::string pieceFailure = PieceFailure(); failure.empty() && !pieceFailure.empty())
      failure = label_ + " failed mid-run: " + pieceFailure;
    if (failure.empty() && Clock::now() > giveUp)
      failure = label_ + " did not finish the run in time: no read-back came";
    if (!failure.empty()) {
      log_->Note(failure);
      return Result<MpssePlayed>::Failure(failure);
    }
    if (stopRequested()) {
      log_->Note("a stop was asked for");
      played.stopped = true;
      return played;
    }
  }
  const auto readBackAt = Clock::now();
  played.readBack = read.back();
  played.samples.assign(read.begin(), read.end() - 1);
  played.samplesNs.pop_back();  // the read-back's: elapsedNs below
  log_->Bytes("in (each phase's end, then the read-back)", read);
  played.elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(readBackAt - started).count();
  // Every piece was on the chip before the read-back after them came; a
  // callback not yet run is waited for briefly, else the read-back's
  // arrival stands for its completion.
  WaitForPieces(readBackAt + kCancelWithin);
  for (const auto& piece : pieces_) {
    const auto doneAt = piece->done ? std::min(piece->doneAt, readBackAt) : readBackAt;
    played.pieces.push_back(
        {piece->offset, std::chrono::duration_cast<std::chrono::nanoseconds>(doneAt - started).count()});
    log_->Note(fmt::format("piece {} seen taken {:.3f} ms after the hand-over{}", played.pieces.size() - 1,
                           static_cast<double>(played.pieces.back().doneNs) / 1e6,
                           piece->done ? "" : " (its callback late: the read-back's time)"));
  }
  (void)CancelPieces();  // all done by now
  return played;
}

// Sends a bad command and finds the MPSSE's answer to it, 0xFA and the
// command, among whatever came before it: the stream's start, found again.
bool Resync(ftdi_context* ftdi, std::uint8_t bad, milliseconds within, ExchangeLog& log) {
  if (!WriteAll(ftdi, {&bad, 1}, log)) return false;
  const auto giveUp = Clock::now() + within;
  std::vector<std::uint8_t> read;
  std::uint8_t previous = 0, byte = 0;
  bool found = false;
  while (!found && Clock::now() < giveUp) {
    const int got = ftdi_read_data(ftdi, &byte, 1);
    if (got < 0 && got != LIBUSB_ERROR_TIMEOUT) break;
    if (got != 1) continue;
    read.push_back(byte);
    found = previous == mpsse::kBadCommandReply && byte == bad;
    previous = byte;
  }
  log.Bytes(found ? "in (the sync found)" : "in (no sync)", read);
  return found;
}

Result<std::uint8_t> FtdiMpsseLink::Abandon(std::span<const std::uint8_t> commands, std::int64_t commandsNs) {
  log_->Note("the run given up: its transfers cancelled");
  if (!CancelPieces())
    return Result<std::uint8_t>::Failure(label_ +
                                         ": a transfer of the run would not cancel, so the adapter may still be "
                                         "playing the run: unplug it");
  log_->Note("purge");
  if (ftdi_tcioflush(ftdi_.get()) < 0)
    return Result<std::uint8_t>::Failure("the purge of " + label_ + " failed: " + ftdi_get_error_string(ftdi_.get()));
  if (!Resync(ftdi_.get(), mpsse::kSyncCommand, kSetUpAnswerWithin, *log_))
    return Result<std::uint8_t>::Failure(label_ + " did not answer after the purge (no 0xFA 0xAA to the sync)");
  std::vector<std::uint8_t> bytes(commands.begin(), commands.end());
  bytes.insert(bytes.end(), {mpsse::kReadHighByte, mpsse::kSendImmediate});
  if (!WriteAll(ftdi_.get(), bytes, *log_))
    return Result<std::uint8_t>::Failure("the levels after the stop could not be sent to " + label_ + ": " +
                                         ftdi_get_error_string(ftdi_.get()));
  std::uint8_t level = 0;
  const int got = ReadExactly(
      ftdi_.get(), &level, 1,
      kReadBackWithin + std::chrono::duration_cast<milliseconds>(std::chrono::nanoseconds(commandsNs)), *log_);
  if (got != 1)
    return Result<std::uint8_t>::Failure(label_ + " read nothing back after the stop (" + UsbError(got) + ")");
  return level;
}

// "D2 and D5": the data lines low in a level that should be all high.
std::string LinesLow(std::uint8_t level) {
  std::vector<std::string> names;
  for (int bit = 0; bit < 8; ++bit)
    if (((level >> bit) & 1) == 0) names.push_back(std::string("D") + std::to_string(bit));
  return ListText(names);
}

// The MPSSE on from whatever state another tool left the chip in: the rest
// level driven first (until then the lines float on their pull-ups), the
// stream's start found, every mode the run's timing and levels depend on set
// (the clock, three-phase and adaptive clocking, loopback, drive-only-zero),
// checked as the command set allows, and the lines read back at rest.
Result<void> SetUp(ftdi_context* ftdi, const FtdiChip& chip, ExchangeLog& log) {
  auto failed = [ftdi, &log](const std::string& step) {
    log.Note(step + " failed: " + ftdi_get_error_string(ftdi));
    return Result<void>::Failure(step + " failed: " + ftdi_get_error_string(ftdi));
  };
  log.Note("reset");
  if (ftdi_usb_reset(ftdi) < 0) return failed("the reset");
  // The read-back itself goes out at once (0x87), whatever the timer.
  log.Note(fmt::format("latency timer {} ms", kLatencyTimerMs));
  if (ftdi_set_latency_timer(ftdi, kLatencyTimerMs) < 0) return failed("setting the latency timer");
  log.Note("bit mode 0x00 (reset), then 0x02 (MPSSE)");
  if (ftdi_set_bitmode(ftdi, 0, BITMODE_RESET) < 0 || ftdi_set_bitmode(ftdi, 0, BITMODE_MPSSE) < 0)
    return failed("switching to MPSSE mode");
  log.Note("purge");
  if (ftdi_tcioflush(ftdi) < 0) return failed("the purge");
  const std::uint8_t rest[] = {mpsse::kSetHighByte, 0xFF, mpsse::kAllOutputs};
  if (!WriteAll(ftdi, rest, log)) return failed("writing to the MPSSE");
  if (!Resync(ftdi, mpsse::kSyncCommand, kSetUpAnswerWithin, log))
    return Result<void>::Failure("its MPSSE does not answer (no 0xFA 0xAA to the sync)");

  std::vector<std::uint8_t> modes(std::begin(mpsse::kClockSetup), std::end(mpsse::kClockSetup));
  if (chip.hasDriveOnlyZero)
    modes.insert(modes.end(), std::begin(mpsse::kDriveOnlyZeroOff), std::end(mpsse::kDriveOnlyZeroOff));
  modes.push_back(mpsse::kSetUpCheckCommand);
  if (!WriteAll(ftdi, modes, log)) return failed("writing to the MPSSE");
  std::uint8_t reply[2] = {0, 0};
  if (ReadExactly(ftdi, reply, 2, kSetUpAnswerWithin, log) != 2 || reply[0] != mpsse::kBadCommandReply ||
      reply[1] != mpsse::kSetUpCheckCommand)
    return Result<void>::Failure("its MPSSE did not take the clock set-up (the H chips' commands)");

  const std::uint8_t readBack[] = {mpsse::kReadHighByte, mpsse::kSendImmediate};
  std::uint8_t level = 0;
  if (!WriteAll(ftdi, readBack, log) || ReadExactly(ftdi, &level, 1, kSetUpAnswerWithin, log) != 1)
    return Result<void>::Failure("its lines could not be read back at rest");
  if (level != 0xFF)
    return Result<void>::Failure("at rest " + LinesLow(level) +
                                 (std::popcount(static_cast<unsigned>(level ^ 0xFF)) == 1 ? " reads" : " read") +
                                 " low (the lines read back " + HexLevel(level) +
                                 " where 0xff was driven): something wired there holds it, or a short; check the "
                                 "wiring");
  return Result<void>::Done();
}

// The device opened by its place on the bus is still the adapter chosen: a
// chip or serial other than the listing's means another was plugged in there.
Result<void> StillTheChosen(ftdi_context* ftdi, const UsbAdapter& chosen) {
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(libusb_get_device(ftdi->usb_dev), &descriptor) < 0)
    return Result<void>::Failure("its device descriptor could not be read");
  const FtdiChip chip = ChipOf(descriptor.bcdDevice);
  if (std::string(chip.name) != chosen.chip.name)
    return Result<void>::Failure(std::string("the device there is now an ") + chip.name +
                                 " (another adapter was plugged in)");
  if (chosen.serial.empty()) return Result<void>::Done();
  unsigned char serial[128] = "";
  if (descriptor.iSerialNumber == 0 ||
      libusb_get_string_descriptor_ascii(ftdi->usb_dev, descriptor.iSerialNumber, serial, sizeof serial - 1) < 0 ||
      PrintableSerial(reinterpret_cast<const char*>(serial)) != chosen.serial)
    return Result<void>::Failure("the device there no longer has the serial " + chosen.serial +
                                 " (another adapter was plugged in)");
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
  auto log = std::make_unique<ExchangeLog>();
  log->Note(fmt::format("open {} at bus {} device {} (libftdi {})", label, chosen.adapter.bus, chosen.adapter.address,
                        ftdi_get_library_version().version_str));
  Ftdi ftdi(ftdi_new());
  if (!ftdi) return MpsseLinkOpening::Failure("libftdi could not start");
  ftdi_set_interface(ftdi.get(), chosen.channel == 'B' ? INTERFACE_B : INTERFACE_A);
  // The serial driver, taken off the channel for the run, is given it back
  // when the link closes, so the adapter's serial port returns.
  ftdi->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
  if (ftdi_usb_open_bus_addr(ftdi.get(), chosen.adapter.bus, chosen.adapter.address) < 0) {
    const std::string problem = AccessProblem(chosen.adapter.device);
    const std::string failure =
        label + " could not be opened: " + (problem.empty() ? ftdi_get_error_string(ftdi.get()) : problem);
    log->Note(failure);
    return MpsseLinkOpening::Failure(failure);
  }
  ftdi->usb_read_timeout = kReadTimeoutMs;
  Result<void> setUp = StillTheChosen(ftdi.get(), chosen.adapter);
  if (setUp.ok()) setUp = SetUp(ftdi.get(), chosen.adapter.chip, *log);
  std::optional<std::int64_t> roundTripNs;
  if (setUp.ok()) {
    roundTripNs = LeastRoundTripNs(ftdi.get(), *log);
    if (!roundTripNs) setUp = Result<void>::Failure("its lines could not be read back at rest");
  }
  if (!setUp.ok()) {
    ftdi_usb_close(ftdi.get());
    log->Note(label + ": " + setUp.error());
    return MpsseLinkOpening::Failure(label + ": " + setUp.error());
  }
  log->Note(fmt::format("set up; the bus's round trip {:.3f} ms, the least of {}",
                        static_cast<double>(*roundTripNs) / 1e6, kRoundTrips));
  return std::unique_ptr<MpsseLink>(
      std::make_unique<FtdiMpsseLink>(std::move(ftdi), label, std::move(log), *roundTripNs));
}
