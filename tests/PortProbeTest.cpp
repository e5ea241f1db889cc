// The probe that finds a port before a run by port instructions, on a
// control register that answers, on an empty bus, and on a stuck one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "parallel_port/PortProbe.h"

namespace {

struct ProbeCase {
  const char* name;
  std::uint8_t found;                   // the register's value before the probe
  std::uint8_t (*reads)(std::uint8_t);  // what reading gives after a write
  bool answers;
  std::uint8_t wrote, read;  // where it did not answer
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, AnswersOnlyWhereTheRegisterReadsBackAndLeavesItAsFound) {
  const ProbeCase& c = GetParam();
  std::uint8_t last = c.found;
  bool written = false;
  std::vector<std::uint8_t> writes;
  const PortProbe probe = ProbePort({[&] { return written ? c.reads(last) : c.found; },
                                     [&](std::uint8_t value) {
                                       written = true;
                                       last = value;
                                       writes.push_back(value);
                                     }});
  EXPECT_EQ(probe.answers, c.answers);
  if (!c.answers) {
    EXPECT_EQ(probe.wrote, c.wrote);
    EXPECT_EQ(probe.read, c.read);
  }
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), c.found) << "the register is left as it was found";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Probe,
    ::testing::Values(
        // A port: the low four bits read back, the high ones as the chip has them.
        ProbeCase{"APort", 0xc4, [](std::uint8_t v) { return static_cast<std::uint8_t>(0xe0 | v); }, true, 0, 0},
        // Nothing at the address: the bus reads all ones.
        ProbeCase{"NothingThere", 0xff, [](std::uint8_t) { return std::uint8_t{0xff}; }, false, 0x0c, 0xff},
        // A register whose bit 1 is stuck low answers the first write only.
        ProbeCase{"StuckBit", 0x0c, [](std::uint8_t v) { return static_cast<std::uint8_t>(v & ~0x02); }, false, 0x0e,
                  0x0c}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeText, SaysWhatWasWrittenAndWhatCameBack) {
  EXPECT_EQ(ProbeText({false, 0x0c, 0xff}), "its control register read back 0xff where 0x0c was written");
}

}  // namespace
