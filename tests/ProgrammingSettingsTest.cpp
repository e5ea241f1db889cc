#include "programming/ProgrammingSettings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

enum class Choice { Manual, Auto, Mono, Bi };

struct CouplingCase {
  const char* name;
  std::vector<Choice> choices;
  std::int32_t relay;
  std::int32_t reset;
};

class Coupling : public ::testing::TestWithParam<CouplingCase> {};

TEST_P(Coupling, EndsInTheExpectedPair) {
  TProgrammingSettings s;
  for (Choice c : GetParam().choices) {
    switch (c) {
      case Choice::Manual: s.SelectResetMode(kResetManual); break;
      case Choice::Auto: s.SelectResetMode(kResetAuto); break;
      case Choice::Mono: s.SelectRelayMode(kRelayMonostable); break;
      case Choice::Bi: s.SelectRelayMode(kRelayBistable); break;
    }
    EXPECT_FALSE(s.ResetMode == kResetManual && s.RelayMode == kRelayBistable);
  }
  EXPECT_EQ(s.RelayMode, GetParam().relay);
  EXPECT_EQ(s.ResetMode, GetParam().reset);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Coupling,
                         ::testing::Values(CouplingCase{"ManualPullsRelayToMono", {Choice::Manual}, 1, 1},
                                           CouplingCase{"BiPullsResetToAuto", {Choice::Bi}, 2, 2},
                                           CouplingCase{"ManualAfterBi", {Choice::Bi, Choice::Manual}, 1, 1},
                                           CouplingCase{"BiAfterManual", {Choice::Manual, Choice::Bi}, 2, 2},
                                           CouplingCase{"ManualWithMonoAlready", {Choice::Mono, Choice::Manual}, 1, 1},
                                           CouplingCase{"AutoLeavesRelayUnchosen", {Choice::Auto}, 0, 2},
                                           CouplingCase{"AutoLeavesBi", {Choice::Bi, Choice::Auto}, 2, 2},
                                           CouplingCase{"MonoLeavesResetUnchosen", {Choice::Mono}, 1, 0},
                                           CouplingCase{"MonoLeavesAuto", {Choice::Bi, Choice::Mono}, 1, 2},
                                           CouplingCase{"MonoLeavesManual", {Choice::Manual, Choice::Mono}, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgrammingSettings, KeyModeStoresTheCodeAndNothingElse) {
  TProgrammingSettings s;
  s.SelectRelayMode(kRelayBistable);
  s.SelectKeyMode(kKey1Over2PlusOre);
  EXPECT_EQ(s.KeyMode, 5);
  EXPECT_EQ(s.RelayMode, 2);
  EXPECT_EQ(s.ResetMode, 2);
}

// The factor keeps to the slider's range, 10 to 30, in every build.
TEST(ProgrammingSettings, DelayFactorStaysInItsRange) {
  const std::pair<std::int32_t, std::int32_t> positions[] = {{10, 10}, {17, 17},        {30, 30},       {9, 10},
                                                             {31, 30}, {INT32_MIN, 10}, {INT32_MAX, 30}};
  for (const auto& [position, factor] : positions) {
    TProgrammingSettings s;
    s.SetDelayFactor(position);
    EXPECT_EQ(s.DelayFactor, factor) << position;
  }
}

}  // namespace
