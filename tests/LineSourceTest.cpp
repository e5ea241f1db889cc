#include "waveform/LineSource.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct Opening {
  const char* name;
  const char* text;
  CaptureFormat format;
  const char* nextLine;  // what the reader then starts from
  int nextNumber;
};

class FormatDetection : public ::testing::TestWithParam<Opening> {};

TEST_P(FormatDetection, DecidesByTheFirstLineThatIsNoCommentAndLeavesIt) {
  std::istringstream in(GetParam().text);
  LineSource source(in);
  EXPECT_EQ(DetectFormat(source), GetParam().format);
  std::string line;
  ASSERT_TRUE(source.Next(line));
  EXPECT_EQ(line, GetParam().nextLine);
  EXPECT_EQ(source.LineNumber(), GetParam().nextNumber);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatDetection,
    ::testing::Values(
        Opening{"TraceAfterComments", "# run\n\nwrite 0x378 0xfb\n", CaptureFormat::Trace, "write 0x378 0xfb", 3},
        Opening{"CommentNamingAVar", "# $var wire 8 ! data $end\nwait 5\n", CaptureFormat::Trace, "wait 5", 2},
        Opening{"Dump", "$timescale 1ns $end\n", CaptureFormat::Vcd, "$timescale 1ns $end", 1},
        Opening{"SigrokExport", "META samplerate: 1000000000\n$date x $end\n", CaptureFormat::Vcd, "$date x $end", 2},
        Opening{"StrayLineBeforeATrace", "junk\nwrite 0x378 0xfb\n", CaptureFormat::Trace, "junk", 1},
        Opening{"WindowsLineEnds", "# run\r\nwrite 0x378 0xfb\r\n", CaptureFormat::Trace, "write 0x378 0xfb", 2},
        Opening{"ByteOrderMark", "\xEF\xBB\xBF$timescale 1ns $end\n", CaptureFormat::Vcd, "$timescale 1ns $end", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineSource, StopsAtItsBoundsAndSaysWhich) {
  std::istringstream small("12345\n67890\n");
  LineSource source(small, 8);
  std::string line;
  EXPECT_TRUE(source.Next(line));
  EXPECT_FALSE(source.Next(line));
  EXPECT_NE(source.Error().find("larger than"), std::string::npos);

  std::istringstream wide(std::string(LineSource::kMaxLineBytes + 1, 'x'));
  LineSource one(wide);
  EXPECT_FALSE(one.Next(line));
  EXPECT_EQ(one.Error(), "line 1 is longer than 65536 bytes, more than any trace or capture has");
}

}  // namespace
