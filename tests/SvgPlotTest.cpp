#include "waveform/SvgPlot.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "programming/Frame.h"

namespace {

// The y of every point of each lane's line, top lane first.
std::vector<std::vector<double>> LaneHeights(const std::string& svg) {
  std::vector<std::vector<double>> lanes;
  const std::regex polyline("<polyline[^>]* points=\"([^\"]*)\"");
  const std::regex point("[0-9.]+,([0-9.]+)");
  for (std::sregex_iterator line(svg.begin(), svg.end(), polyline), end; line != end; ++line) {
    const std::string points = (*line)[1];
    lanes.emplace_back();
    for (std::sregex_iterator p(points.begin(), points.end(), point); p != end; ++p)
      lanes.back().push_back(std::stod((*p)[1]));
  }
  return lanes;
}

// Rest, then each active line low in turn: a line's low stretch is drawn
// below its high one (SVG's y grows downwards), in the lane named for it,
// D2 at the top as on a logic analyser's screen.
TEST(SvgPlot, DrawsEachLaneHighAboveLowUnderItsName) {
  Waveform waveform;
  waveform.changes = {{0, 0xFF}, {10, 0xFB}, {20, 0xFF}, {30, 0xFD}, {40, 0xFF}, {50, 0xFE}, {60, 0xFF}};
  std::ostringstream svg;
  WriteSvgPlot(svg, waveform, {}, 0);
  const auto lanes = LaneHeights(svg.str());
  ASSERT_EQ(lanes.size(), 3u);
  // Points: the start, then two for change k (before it at 1 + 2k, after
  // it at 2 + 2k), then the end. Changes 1, 3 and 5 lower D2, D1 and D0.
  const std::size_t lowered[] = {2 + 2 * 1, 2 + 2 * 3, 2 + 2 * 5};
  for (std::size_t lane = 0; lane < 3; ++lane) {
    ASSERT_EQ(lanes[lane].size(), 2 + 2 * waveform.changes.size());
    const double rest = lanes[lane].front();
    EXPECT_GT(lanes[lane][lowered[lane]], rest) << "lane " << lane << " is low after its own change";
    for (std::size_t other = 0; other < 3; ++other) {
      if (other != lane) {
        EXPECT_EQ(lanes[lane][lowered[other]], rest) << "lane " << lane;
      }
    }
  }
  const std::string text = svg.str();
  EXPECT_LT(text.find("D2 separator"), text.find("D1 advance"));
  EXPECT_LT(text.find("D1 advance"), text.find("D0 final"));
}

}  // namespace
