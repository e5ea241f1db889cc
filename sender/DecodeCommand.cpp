#include "sender/DecodeCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/HexText.h"
#include "base/Quoted.h"
#include "process/ExitStatus.h"
#include "programming/Frame.h"
#include "sender/DescriptorInput.h"
#include "sender/Say.h"
#include "waveform/DecodedTiming.h"
#include "waveform/FrameDecoder.h"
#include "waveform/LevelFilter.h"
#include "waveform/LineSource.h"
#include "waveform/RunSpikes.h"
#include "waveform/TimingCheck.h"
#include "waveform/TraceText.h"
#include "waveform/Vcd.h"

namespace {

// Closes a descriptor this command opened, never standard input.
struct OpenedInput {
  int fd;
  ~OpenedInput() {
    if (fd > STDIN_FILENO) close(fd);
  }
};

// A message of decode: the command's name first, one sentence.
template <typename... Parts>
void SayDecode(std::ostream& err, const Parts&... parts) {
  Say(err, "decode: ", parts..., ".");
}

Result<Waveform> ReadCapture(LineSource& source, CaptureFormat format, std::vector<std::string>& notes) {
  if (format == CaptureFormat::Vcd) return ReadVcd(source, &notes);
  TraceReading trace = ReadTraceText(source);
  if (!trace.ok()) return Result<Waveform>::Failure(trace.error());
  return WaveformFromTrace(trace.value());
}

// Where the filter folded levels and the frame then broke, the folded
// levels may be the run's own pulses: a fast PC's counted loops make them
// shorter than the filter's width.
std::string FoldedPulsesHint(std::size_t folded, std::int64_t minLevelNs) {
  if (folded == 0) return "";
  return " (the levels of at most " + std::to_string(minLevelNs) +
         " ns folded may be the run's own pulses, as a fast PC makes them: give a smaller --min-level-ns, below the "
         "shortest pulse)";
}

}  // namespace

int RunDecode(const std::string& path, std::int64_t minLevelNs, std::ostream& out, std::ostream& err) {
  const std::string name = path == "-" ? std::string("standard input") : Quoted(path, 200);
  const OpenedInput input{path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat status {};
  if (input.fd < 0 || fstat(input.fd, &status) != 0) {
    SayDecode(err, "cannot read ", name, ": ", std::strerror(errno));
    return kDecodeUnreadable;
  }
  if (S_ISDIR(status.st_mode)) {
    SayDecode(err, "cannot read ", name, ": it is a folder");
    return kDecodeUnreadable;
  }

  DescriptorInput file(input.fd);
  LineSource source(file);
  const CaptureFormat format = DetectFormat(source);
  std::vector<std::string> notes;
  const Result<Waveform> waveform = ReadCapture(source, format, notes);
  // A read that failed cut the capture short: that, not what it looks like, is the reason.
  if (file.Error() != 0) {
    SayDecode(err, "cannot read ", name, ": ", std::strerror(file.Error()));
    return kDecodeUnreadable;
  }
  if (!waveform.ok()) {
    SayDecode(err, name, ": ", waveform.error());
    return kDecodeUnreadable;
  }

  for (const std::string& note : notes) SayDecode(err, name, ": ", note);

  // Only a capture has the real lines' glitches; a trace is the writes.
  Waveform capture = waveform.value();
  std::size_t filterFolded = 0;
  if (format == CaptureFormat::Vcd) {
    FoldedWaveform folded = FoldShortLevels(capture, minLevelNs);
    if (folded.folded > 0)
      SayDecode(err, name, ": ", folded.folded, folded.folded == 1 ? " level" : " levels", " of at most ", minLevelNs,
                " ns folded into the levels around ", folded.folded == 1 ? "it" : "them",
                " (line skew, spikes or bounce: no write of the program's)");
    if (folded.closingSkew > 0)
      SayDecode(err, name, ": ", folded.closingSkew, folded.closingSkew == 1 ? " level" : " levels",
                " the lines passed through falling from rest to the closing level folded into the rest (line skew)");
    filterFolded = folded.folded;
    if (folded.openingSkew > 0)
      SayDecode(err, name, ": ", folded.openingSkew, folded.openingSkew == 1 ? " level" : " levels",
                " the lines passed through rising to the lead-in separator folded into the level before it (line "
                "skew)");
    capture = std::move(folded.waveform);
  }
  // The order of judgement: the lines' skew and spikes folded, the capture
  // cut into runs, each run's own spikes folded, then inversion, frame and
  // timing judged run by run.
  std::vector<std::uint8_t> levels = Levels(capture);
  std::vector<RunSpan> runs = SplitRuns(capture);
  std::vector<RunFold> runFolds;
  if (format == CaptureFormat::Vcd) {
    RunFolds folded = FoldRunSpikes(capture, runs);
    if (!folded.runs.empty()) {
      capture = std::move(folded.waveform);
      levels = Levels(capture);
      runs = SplitRuns(capture);
      runFolds = std::move(folded.runs);
    }
  }
  // Runs after a frame the lines hold the other way are not read: the
  // probe is inverted from there on.
  const std::optional<std::size_t> inverted = InvertedFrameAt(levels, runs);
  if (inverted)
    runs.erase(std::find_if(runs.begin(), runs.end(), [&](const RunSpan& span) { return span.leadIn > *inverted; }),
               runs.end());
  if (runs.empty() && !inverted) {
    SayDecode(err, name, " holds no run",
              levels.empty() ? ": it is empty" : ": no lead-in separator (" + HexLevel(kSeparatorLevel) + ") is in it",
              FoldedPulsesHint(filterFolded, minLevelNs));
    return kDecodeBroken;
  }
  int exit = inverted ? kDecodeBroken : kExitDone;
  bool printed = false;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const RunSpan& span = runs[i];
    // Several runs: each under the time it starts at, a dump's in seconds
    // whatever its timescale, as the sigrok decoder says it.
    std::string which;
    if (runs.size() > 1)
      which = "run " + std::to_string(i + 1) + " of " + std::to_string(runs.size()) + ", starting at " +
              (format == CaptureFormat::Vcd
                   ? fmt::format("{:.6f} s", capture.Nanoseconds(capture.changes[span.leadIn].time) / 1e9)
                   : std::to_string(capture.changes[span.leadIn].time) + " loop iterations");
    // What every message of this run opens with.
    std::string about = name;
    if (!which.empty()) about.append(" ").append(which);
    if (const auto fold =
            std::find_if(runFolds.begin(), runFolds.end(),
                         [&](const RunFold& f) { return f.leadInTime == capture.changes[span.leadIn].time; });
        fold != runFolds.end())
      SayDecode(err, about, ": ", fold->folded, fold->folded == 1 ? " level" : " levels", " of at most ",
                PhaseLength(fold->widthNs),
                ", half the shortest pulse at this run's timing, folded into the levels around ",
                fold->folded == 1 ? "it" : "them", " (spikes or bounce: no write of the program's)");
    // What lies before the lead-in that no filter folded is no part of
    // this run's frame: said as a break, and the run read from its lead-in
    // where a whole frame follows it.
    std::size_t from = span.begin;
    if (const auto stray = StrayBeforeLeadIn(levels, span)) {
      SayDecode(err, about, ": the frame breaks: ", StrayText(levels, span, *stray));
      exit = kDecodeBroken;
      if (!FrameFollows(std::span(levels).subspan(span.leadIn, span.end - span.leadIn))) continue;
      from = span.leadIn;
    }
    const std::span<const std::uint8_t> part = std::span(levels).subspan(from, span.end - from);
    // A cut run, as the sigrok decoder words it: where the frame was when
    // the next run began, the moment and the rest that cut it.
    std::string cut;
    if (span.cut && i + 1 < runs.size() && format == CaptureFormat::Vcd) {
      const auto& c = capture.changes;
      const std::int64_t quiet = c[runs[i + 1].leadIn].time - c[span.end - 1].time;
      const std::int64_t leadInRest = c[span.leadIn + 2].time - c[span.leadIn + 1].time;
      cut = fmt::format(
          "a new run begins at {:.6f} s, after {} at rest, over {:g} times the {} after this one's "
          "lead-in",
          capture.Nanoseconds(c[runs[i + 1].leadIn].time) / 1e9, PhaseLength(std::llround(capture.Nanoseconds(quiet))),
          kNewRunRestFactor, PhaseLength(std::llround(capture.Nanoseconds(leadInRest))));
    }
    const DecodedRun run = DecodeLevels(part);
    if (!run.ok()) {
      std::string broke = run.error();
      if (span.resynced) {
        // Read on past the next run's start, the frame breaks where it really does.
        const DecodedRun further = DecodeLevels(std::span(levels).subspan(from));
        if (!further.ok()) broke = further.error();
      }
      if (const std::string where = FrameEndsWhere(part); span.cut && !where.empty()) {
        if (cut.empty())
          broke.append(" (cut short: the next run began after a longer rest than any inside a frame)");
        else
          broke = fmt::format("the run is cut {}: {}", where, cut);
      }
      if (!span.cut && !span.resynced && span.end == levels.size() && format == CaptureFormat::Vcd) {
        // A last level no longer than the filter's width when the dump
        // ends may be a spike: only the levels before it are sure.
        std::span<const std::uint8_t> sure = part;
        const auto& c = capture.changes;
        if (capture.endTime && !sure.empty() &&
            capture.Nanoseconds(*capture.endTime - c.back().time) <= static_cast<double>(minLevelNs))
          sure = sure.first(sure.size() - 1);
        if (const std::string where = FrameEndsWhere(sure); !where.empty())
          broke = "the capture ends mid-frame, " + where;
      }
      SayDecode(err, about, ": the frame breaks: ", broke, FoldedPulsesHint(filterFolded, minLevelNs));
      exit = kDecodeBroken;
      continue;
    }
    // A capture's levels held to the run's own timing; a trace holds the
    // writes themselves, timed in loop iterations.
    DecodedTiming timing;
    if (format == CaptureFormat::Vcd)
      timing = JudgeDecodedTiming(run.value().settings, capture, span, kDefaultTolerancePercent);
    if (!which.empty()) out << (printed ? "\n" : "") << which << ":\n";
    out << FormatDecoded(run.value().settings, timing.doubtful);
    printed = true;
    for (const StretchedRest& rest : span.stretched)
      SayDecode(err, about, ": ", StretchedRestText(run.value().settings, rest));
    if (timing.unjudged)
      SayDecode(
          err, about,
          ": its lengths fit no run's timing (idle stretches squeezed, as sigrok-cli's compress option does?), so no "
          "pulse length was judged");
    if (timing.check.Disturbed())
      SayDecode(err, about, ": ", DisturbedPhaseText(timing.frame, timing.check, kDefaultTolerancePercent));
    if (!timing.doubtful.empty()) {
      SayDecode(err, about, ": ", DoubtfulText(timing));
      exit = kDecodeBroken;
    }
    if (!run.value().closingSeen)
      SayDecode(err, about,
                span.cut ? ": the run was cut after the final pulse, before the closing level"
                         : ": the capture ends after the final pulse, before the closing level",
                cut.empty() ? "" : ": " + cut);
  }
  if (inverted) SayDecode(err, name, ": ", InvertedText(levels[*inverted]));
  return exit;
}
