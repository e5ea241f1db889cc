// The sender's manual page is written by hand: it must name every option
// and subcommand its --help lists, and every exit status.
#include <fstream>
#include <regex>
#include <set>

#include "SenderFixture.h"
#include "process/RunStages.h"

namespace {

TEST_F(Sender, TheManualPageNamesEveryOptionOfTheHelpAndEveryExitStatus) {
  std::ifstream file(TARVOLIN_SOURCE_DIR "/packaging/tarvolin-send.1.scd");
  ASSERT_TRUE(file) << "the manual page's source";
  const std::string page{std::istreambuf_iterator<char>(file), {}};

  std::set<std::string> options;
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, {"decode", "--help"}, {"ports", "--help"}}) {
    out.str("");
    ASSERT_EQ(Run(help), kExitDone);
    const std::string text = out.str();
    const std::regex option("--[a-z][a-z0-9-]*");
    for (std::sregex_iterator found(text.begin(), text.end(), option), end; found != end; ++found)
      options.insert(found->str());
  }
  EXPECT_GT(options.size(), 20u) << "the help lists the options";
  // Each described where options are: heading an entry, alone or after another.
  for (const std::string& option : options) {
    const bool described = page.find("\n*" + option + "*") != std::string::npos ||
                           page.find(", *" + option + "*") != std::string::npos ||
                           page.find("* [*" + option + "*") != std::string::npos;
    EXPECT_TRUE(described) << option;
  }
  for (const char* command : {"*decode*", "*ports*"}) EXPECT_NE(page.find(command), std::string::npos) << command;

  // Every row of each table, as the page's tables write it.
  const auto rowsIn = [&page](const auto& table) {
    for (const ExitStatusRow& row : table)
      EXPECT_NE(page.find("|  " + StatusText(row) + "\n"), std::string::npos) << StatusText(row) << row.meaning;
  };
  rowsIn(kRunExitStatuses);
  rowsIn(kDecodeExitStatuses);
  rowsIn(kPortsExitStatuses);
  for (const ExitStatusRow& row : kPortsExitStatuses)
    EXPECT_NE(page.find(":  " + std::string(row.meaning) + "\n"), std::string::npos) << row.meaning;
}

// The stages of a run, as the code keeps to them: each row of the list, word
// for word, with the status a stop there leaves.
TEST(ManualPage, WritesOutEveryStageOfARun) {
  std::ifstream file(TARVOLIN_SOURCE_DIR "/packaging/tarvolin-send.1.scd");
  ASSERT_TRUE(file) << "the manual page's source";
  const std::string page{std::istreambuf_iterator<char>(file), {}};
  std::size_t last = 0;
  for (const RunStageRow& row : kRunStages) {
    const std::string written = std::string("|  ") + row.name + "\n:  " + row.what + ". A stop: " + row.stop + " (" +
                                StopStatusText(row.status) + "). A fault: " + row.fault + ".\n";
    const std::size_t at = page.find(written);
    ASSERT_NE(at, std::string::npos) << written;
    EXPECT_GT(at, last) << row.name << " out of order";
    last = at;
  }
}

}  // namespace
