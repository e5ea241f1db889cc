#include "waveform/Vcd.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Vcd, WrittenDumpReadsBackChangeForChange) {
  Waveform written;
  written.inNanoseconds = true;
  // The last time, 90 seconds in nanoseconds, does not fit in 32 bits, so a narrowing anywhere
  // between writer and reader shows up as a wrong time.
  written.changes = {{0, 0xF8}, {10, 0xFB}, {25, 0xFF}, {1000, 0xFD}, {1500, 0xFF}, {90000000000, 0x00}};
  std::stringstream dump;
  WriteVcd(dump, written);
  // Wires only: Debian 12's sigrok stops at a vector.
  EXPECT_EQ(dump.str().find("$var wire 8"), std::string::npos);
  // The writer hands out the identifiers a to h for D0 to D7; the expected ending below relies on
  // the same letters.
  EXPECT_NE(dump.str().find("$var wire 1 h D7 $end"), std::string::npos);
  // The last level lasts 1 ms, so samplers show it even when downsampling.
  EXPECT_TRUE(dump.str().ends_with("#90000000000\n0a\n0b\n0c\n0d\n0e\n0f\n0g\n0h\n#90001000000\n"));

  // str() above returned copies and consumed nothing, so the stream is still read from its start.
  // The closing time stamp carries no values and must not come back as a seventh change.
  const VcdReading read = ReadVcd(dump);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read.value().changes.size(), written.changes.size());
  for (std::size_t i = 0; i < written.changes.size(); ++i) {
    EXPECT_EQ(read.value().changes[i].time, written.changes[i].time) << i;
    EXPECT_EQ(read.value().changes[i].level, written.changes[i].level) << i;
  }
}

// The same dump with every wire's change written as a one-bit vector
// ("b0 a" for "0a"), as the standard allows for any variable, reads as the
// same changes: none is passed over.
TEST(Vcd, AWiresChangeReadsTheSameWrittenAsAVector) {
  Waveform written;
  written.inNanoseconds = true;
  written.changes = {{0, 0xFF}, {10, 0xFB}, {25, 0xFF}, {1000, 0xFD}, {1500, 0xFF}, {9000, 0xFE}, {9100, 0x00}};
  std::stringstream scalar;
  WriteVcd(scalar, written);
  std::istringstream lines(scalar.str());
  std::string vectored;
  bool changes = false;
  for (std::string line; std::getline(lines, line);) {
    changes = changes || line.starts_with("$enddefinitions");
    const bool wireChange = changes && line.size() == 2 && (line[0] == '0' || line[0] == '1');
    vectored += (wireChange ? std::string("b") + line[0] + " " + line.substr(1) : line) + "\n";
  }
  ASSERT_NE(vectored, scalar.str());
  std::istringstream asVectors(vectored);
  const VcdReading read = ReadVcd(asVectors);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read.value().changes.size(), written.changes.size());
  for (std::size_t i = 0; i < written.changes.size(); ++i) {
    EXPECT_EQ(read.value().changes[i].time, written.changes[i].time) << i;
    EXPECT_EQ(read.value().changes[i].level, written.changes[i].level) << i;
  }
  std::istringstream real(
      "$var wire 1 a D0 $end $var wire 1 b D1 $end $var wire 1 c D2 $end $enddefinitions $end\n"
      "#0 r1.0 a\n");
  const VcdReading refused = ReadVcd(real);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "line 2: D0 takes a real number 'r1.0'");
}

TEST(Vcd, ReadsALogicAnalysersWiresAndItsShortVectors) {
  // Eight separate wires, as an analyser exports them, initial values unknown.
  std::istringstream wires(R"($timescale 1 us $end
$scope module top $end
$var wire 1 A D0 $end $var wire 1 B D1 $end $var wire 1 C D2 $end $var wire 1 D D3 $end
$var wire 1 E D4 $end $var wire 1 F D5 $end $var wire 1 G D6 $end $var wire 1 H D7 $end
$upscope $end $enddefinitions $end
#0 xA xB xC xD xE xF xG xH
#5 1A 1B 0C 1D 1E 1F 1G 1H
#9 1C
#12 0A 0B 0C 0D 0E 0F 0G 0H
)");
  const VcdReading read = ReadVcd(wires);
  ASSERT_TRUE(read.ok()) << read.error();
  // The all-x values at #0 give no change: the first level appears at #5, once the wires are
  // known. There only C is 0, which clears bit 2 and gives 0xFB; #9 sets it again for 0xFF.
  ASSERT_EQ(read.value().changes.size(), 3u);
  EXPECT_EQ(read.value().changes[0].level, 0xFB);
  // Times stay in the dump's own unit: #5 under a 1 us timescale is 5, not 5000.
  EXPECT_EQ(read.value().changes[0].time, 5);
  EXPECT_EQ(read.value().changes[1].level, 0xFF);
  EXPECT_EQ(read.value().changes[2].level, 0x00);

  // The identifier here is '#', the character that also opens a time, so a '#' standing alone must
  // be taken as an identifier and '#3' as a time. A vector value may leave out leading zeros: b0
  // stands for all eight bits low. The only 8-bit vector is accepted although it is not named
  // data.
  std::istringstream shortVector("$var wire 8 # port $end $enddefinitions $end #0 b11111011 # #3 b0 #\n");
  const VcdReading vector = ReadVcd(shortVector);
  ASSERT_TRUE(vector.ok());
  ASSERT_EQ(vector.value().changes.size(), 2u);
  EXPECT_EQ(vector.value().changes[1].level, 0x00);
}

// The vector named data is the port, whatever other vectors come first; a
// comment may name anything without being read as a declaration.
TEST(Vcd, PicksTheDataVectorAmongOthers) {
  // The comment ends at its first $end, so the second one stands alone and has to be tolerated. If
  // the declaration inside were believed, '?' would be the data vector and no level would ever
  // arrive for it.
  std::istringstream dump(R"($comment $var wire 8 ? data $end $end
$var wire 8 # status $end
$var wire 8 ! data [7:0] $end
$enddefinitions $end
#0 b00000001 # b11111011 !
#4 b11111111 ! b0 #
)");
  const VcdReading read = ReadVcd(dump);
  ASSERT_TRUE(read.ok()) << read.error();
  // Were '#' followed instead of '!', the levels would be 0x01 and 0x00.
  ASSERT_EQ(read.value().changes.size(), 2u);
  EXPECT_EQ(read.value().changes[0].level, 0xFB);
  EXPECT_EQ(read.value().changes[1].level, 0xFF);

  // With two 8-bit vectors and neither named data, the reader refuses instead of taking the first.
  std::istringstream twoUnnamed("$var wire 8 # a $end $var wire 8 ! b $end $enddefinitions $end #0 b1 #\n");
  const VcdReading refused = ReadVcd(twoUnnamed);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the dump has neither an 8-bit vector named data nor wires D0 to D2");
}

// D0 to D2 make the level; the other lines only tell the select level
// from the closing one, so a capture of the three clips reads as one of
// all eight, and a spike or a hold on an unused line changes nothing.
TEST(Vcd, ReadsTheFramesLinesAndTheOthersOnlyWhenAllLow) {
  // The wires a, b and c are declared in every row, even in the one whose levels come from a data
  // vector. They get no value there, so that row also shows that the vector is preferred over the
  // wires.
  const std::string header = "$var wire 1 a D0 $end $var wire 1 b D1 $end $var wire 1 c D2 $end ";
  struct Row {
    const char* name;
    std::string dump;
    std::vector<std::uint8_t> levels;
  };
  // Undeclared or unknown upper lines do not hold a level back: with D0 to D2 high the level is
  // 0xFF, and D0 falling gives 0xFE. D3 held low is likewise left out, so D1 low reads 0xFD and
  // not 0xF5. Only when D0 to D2 are all low do the others matter: high gives 0xF8, low or
  // undeclared gives 0x00.
  const Row rows[] = {
      {"D0 to D2 only",
       header + "$enddefinitions $end #0 1a 1b 1c #5 0c #9 1c #20 0a 0b 0c\n",
       {0xFF, 0xFB, 0xFF, 0x00}},
      {"a spike on D5 at rest",
       header + "$var wire 1 f D5 $end $enddefinitions $end #0 1a 1b 1c 1f #5 0f #6 1f\n",
       {0xFF}},
      {"D3 to D7 held low", header + "$var wire 1 d D3 $end $enddefinitions $end #0 1a 0b 1c 0d #5 1b\n", {0xFD, 0xFF}},
      {"the select level, then closing",
       header + "$var wire 8 ! data $end $enddefinitions $end #0 b11111000 ! #5 b0 !\n",
       {0xF8, 0x00}},
      {"D5 never known", header + "$var wire 1 f D5 $end $enddefinitions $end #0 1a 1b 1c xf #5 0a\n", {0xFF, 0xFE}},
  };
  for (const Row& row : rows) {
    std::istringstream dump(row.dump);
    const VcdReading read = ReadVcd(dump);
    // An ASSERT ends the whole test at the first unreadable row, whereas a mismatch in the levels
    // below lets the remaining rows run.
    ASSERT_TRUE(read.ok()) << row.name << ": " << read.error();
    std::vector<std::uint8_t> levels;
    for (const auto& change : read.value().changes) levels.push_back(change.level);
    EXPECT_EQ(levels, row.levels) << row.name;
  }
  // Unlike D5 above, D1 may not stay unknown, since it is part of the level itself. The fault lies
  // in the whole dump, so the message names no line.
  std::istringstream unknown(header + "$enddefinitions $end #0 1a xb 1c #5 0a\n");
  const VcdReading refused = ReadVcd(unknown);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "D1 never takes a value (0 or 1): the frame's lines D0 to D2 are all needed");
}

TEST(Vcd, QuotesABadTimeShortAndEscaped) {
  // The bad time holds an escape byte, which would act on a terminal if printed raw. The cut is
  // counted before escaping: '#1', the escape byte and '[2J' are 6 bytes, and 14 nines make up the
  // 20, although the escape byte prints as four characters.
  std::istringstream dump("$var wire 8 ! data $end $enddefinitions $end #1\x1b[2J" + std::string(500, '9') + "\n");
  const VcdReading read = ReadVcd(dump);
  EXPECT_FALSE(read.ok());
  // Cut in the middle: 20 bytes from the start, 20 from the end.
  EXPECT_EQ(read.error(), "line 1: bad time '#1\\x1b[2J" + std::string(14, '9') + "..." + std::string(20, '9') + "'");
}

TEST(Vcd, RefusesDumpsWithoutTheDataLines) {
  std::istringstream noLines("$var wire 1 ! clk $end $enddefinitions $end #0 1!\n");
  EXPECT_FALSE(ReadVcd(noLines).ok());
  // The data vector is declared, but the input ends before $enddefinitions, which is an error and
  // not an empty capture.
  std::istringstream noEnd("$var wire 8 ! data $end\n");
  EXPECT_FALSE(ReadVcd(noEnd).ok());
}

// A line that cannot be read would lose a pulse without a word: each is an
// error naming its line.
struct Unreadable {
  const char* name;
  const char* changes;  // after the declarations, which end on line 3
  const char* says;
};

class UnreadableLine : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableLine, IsAnErrorNamingIt) {
  std::istringstream dump(std::string("$var wire 1 A D0 $end $var wire 1 B D1 $end $var wire 1 C D2 $end\n"
                                      "$var wire 1 D D3 $end $var wire 1 E D4 $end $var wire 1 F D5 $end\n"
                                      "$var wire 1 G D6 $end $var wire 1 H D7 $end $var wire 1 k clk $end "
                                      "$enddefinitions $end\n"
                                      "#0 xA xB xC xD xE xF xG xH\n"
                                      "#5 1A 1B 1C 1D 1E 1F 1G 1H 0k\n") +
                          GetParam().changes);
  const VcdReading read = ReadVcd(dump);
  ASSERT_FALSE(read.ok()) << Levels(read.value()).size() << " levels";
  EXPECT_EQ(read.error(), GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableLine,
    ::testing::Values(Unreadable{"UnknownMidCapture", "#9 0B\n#12 xB\n", "line 7: D1 becomes unknown (x) mid-capture"},
                      Unreadable{"HighImpedance", "#9 zC\n", "line 6: D2 becomes unknown (z) mid-capture"},
                      Unreadable{"UnknownIdentifier", "#9 0B\n#12 1Q\n", "line 7: unknown identifier 'Q'"},
                      Unreadable{"UnknownVector", "#9 b101 Q\n", "line 6: unknown identifier 'Q'"},
                      Unreadable{"Malformed", "#9 0B\n#12 ?B\n", "line 7: cannot be read: '?B'"},
                      Unreadable{"ValueWithoutIdentifier", "#9 1\n", "line 6: cannot be read: '1'"},
                      Unreadable{"TimeGoesBack", "#9 0B\n#7 1B\n", "line 7: time '#7' goes back from #9"},
                      Unreadable{"ABadTime", "#9x 0B\n", "line 6: bad time '#9x'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Vcd, ReadsTheDumpsTimescaleAndPassesOverOtherSignals) {
  using Scale = std::pair<const char*, std::int64_t>;
  // unitFs is the length of one time step in femtoseconds, number times unit: 10ns is 10 x
  // 1,000,000 = 10,000,000. One second is 10^15, which needs 64 bits. The space before the unit is
  // optional.
  for (const auto& [scale, unitFs] : {Scale{"1 us", 1'000'000'000}, Scale{"10ns", 10'000'000}, Scale{"100 ps", 100'000},
                                      Scale{"1 s", 1'000'000'000'000'000}, Scale{"1fs", 1}, Scale{"100 fs", 100}}) {
    std::istringstream dump(std::string("$timescale ") + scale +
                            " $end $var wire 8 ! data $end $var wire 1 k clk $end $enddefinitions $end\n"
                            "#0 b11111011 ! 1k\n#3 0k\n#4 b11111111 !\n#4 1k\n");
    const VcdReading read = ReadVcd(dump);
    ASSERT_TRUE(read.ok()) << scale << ": " << read.error();
    EXPECT_EQ(read.value().unitFs, unitFs) << scale;
    // Only the two data values count; the clk edges at #3 and #4 add no change. The repeated #4 is
    // accepted, since an equal time does not go back.
    EXPECT_EQ(read.value().changes.size(), 2u) << scale;
  }
  std::istringstream noUnit("$timescale 1 parsec $end $var wire 8 ! data $end $enddefinitions $end\n");
  EXPECT_EQ(ReadVcd(noUnit).error(), "line 1: a timescale of no known unit");
}

}  // namespace

namespace {

// Dumps as IEEE 1364 lets other tools write them: each reads as the same
// levels, and what the reading assumed is said.
struct Dialect {
  const char* name;
  std::string dump;
  std::vector<std::uint8_t> levels;
  std::string note;  // the one note said; empty for none
};

class VcdDialect : public ::testing::TestWithParam<Dialect> {};

TEST_P(VcdDialect, ReadsAsTheSameLevels) {
  std::istringstream dump(GetParam().dump);
  std::vector<std::string> notes;
  const VcdReading read = ReadVcd(dump, &notes);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(Levels(read.value()), GetParam().levels);
  if (GetParam().note.empty()) {
    EXPECT_TRUE(notes.empty()) << notes.front();
  } else {
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front(), GetParam().note);
  }
}

const std::string kWires = "$var wire 1 a D0 $end $var wire 1 b D1 $end $var wire 1 c D2 $end ";
const std::string kScaled = "$timescale 1 ns $end ";
// Rest, a separator, rest, the closing level.
const std::string kChanges = "#0 1a 1b 1c #5 0c #9 1c #20 0a 0b 0c\n";
const std::vector<std::uint8_t> kLevels{0xFF, 0xFB, 0xFF, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Table, VcdDialect,
    ::testing::Values(
        Dialect{"NoTimescale", kWires + "$enddefinitions $end " + kChanges, kLevels,
                "the dump declares no $timescale: its times are taken as nanoseconds, as this program writes them"},
        Dialect{"NestedScopesWithOtherWires",
                kScaled + "$scope module top $end $var wire 1 k clk $end $scope module lpt $end " + kWires +
                    "$upscope $end $var reg 8 ! count $end $upscope $end $enddefinitions $end "
                    "#0 1a 1b 1c 0k b0 ! #5 0c 1k #9 1c 0k #20 0a 0b 0c b11 !\n",
                kLevels, ""},
        Dialect{"AScopeOpenedAgain",
                kScaled +
                    "$scope module lpt $end $var wire 1 a D0 $end $var wire 1 b D1 $end $upscope $end "
                    "$scope module lpt $end $var wire 1 c D2 $end $upscope $end $enddefinitions $end " +
                    kChanges,
                kLevels, ""},
        Dialect{"AnotherScopeDeclaringTheLinesAgain",
                kScaled + "$scope module lpt $end " + kWires +
                    "$upscope $end $scope module probe $end $var wire 1 ! D0 $end $var wire 1 \" D1 $end "
                    "$var wire 1 # D2 $end $upscope $end $enddefinitions $end "
                    "$dumpvars 1a 1b 1c x! x\" x# $end #5 0c #9 1c #20 0a 0b 0c\n",
                kLevels,
                "wires D0 to D2 are declared in 'lpt' and again in 'probe': those of 'lpt', the first, are read"},
        Dialect{"OneIdentifierForSeveralNames",
                kScaled + "$scope module lpt $end $var wire 1 a D0 $end $var wire 1 a D1 $end "
                          "$var wire 1 c D2 $end $var wire 1 a strobe $end $upscope $end $enddefinitions $end "
                          "#0 1a 1c #5 0c #9 1c #20 0a 0c\n",
                kLevels, ""},
        Dialect{"ALineUnderTwoIdentifiers",
                kScaled + kWires +
                    "$var wire 1 ! D0 $end $enddefinitions $end "
                    "$dumpvars 1a x! 1b 1c $end #5 0c 1! #9 1c #20 0a 0! 0b 0c\n",
                kLevels, ""},
        Dialect{"DumpOffAndOnAgain",
                kScaled + kWires +
                    "$enddefinitions $end #0 $dumpvars 1a 1b 1c $end #5 0c #6 $dumpoff xa xb xc $end "
                    "#8 $dumpon 1a 1b 0c $end #9 1c #20 $dumpall 0a 0b 0c $end\n",
                kLevels,
                "line 1: the dump was off ($dumpoff) from #6 to #8 (line 1): the lines are read as holding their "
                "levels there"},
        Dialect{"AVectorOfUnknownsLeftExtended",
                kScaled + "$var wire 8 ! data $end $enddefinitions $end #0 bx ! #3 b11111111 ! #5 b11111011 ! "
                          "#9 b11111111 ! #20 b0 !\n",
                kLevels, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Vcd, RefusesALineWhoseTwoIdentifiersDiffer) {
  std::istringstream dump(kScaled + kWires +
                          "$var wire 1 ! D0 $end $enddefinitions $end\n#0 1a 1! 1b 1c\n#5 0a\n#9 1a\n");
  const VcdReading read = ReadVcd(dump);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "line 3: D0 is declared as '!' and as 'a', and at #5 the two differ");
}

TEST(Vcd, RefusesAnUpscopeWithNoScopeOpen) {
  std::istringstream dump(kScaled + kWires + "$upscope $end $enddefinitions $end " + kChanges);
  const VcdReading read = ReadVcd(dump);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "line 1: $upscope with no scope open");
}

}  // namespace
