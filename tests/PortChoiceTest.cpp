/*
 * Checks which kernel port a name typed by the user ends up as, and the exact words given when it
 * ends up as none. Each text goes through ParseParallelPortName, and what comes back is handed to
 * ResolvePortChoice with a list of ports, so a text that names no port and a port missing from the
 * list both show as an error of the final result. One table works on a shared list, a second
 * builds its list per case around a port without an address, and single tests cover a lone card
 * and an empty list.
 */
#include "base/HexText.h"
#include "parallel_port/PortChoice.h"

#include <gtest/gtest.h>

namespace {

// Two ports sit at the standard addresses, one elsewhere and one at none, so every way of naming
// has something to hit. kListing spells out these four in the same order with their base addresses
// only (0x778 and 0xd020 are left out), so a change here has to be made there too.
const std::vector<ParportDevice> kPorts{
    {0, 0x378, "/dev/parport0", {0x378, 0x778}, "PCSPP,TRISTATE"},
    {1, 0x278, "/dev/parport1", {0x278}, "PCSPP"},
    {2, 0xd010, "/dev/parport2", {0xd010, 0xd020}, "PCSPP,EPP"},
    {3, std::nullopt, "/dev/parport3", {}, "PCSPP"},
};

struct Choice {
  const char* name;
  // Passed to the parser exactly as written, including case, prefixes and odd path spelling.
  std::string text;
  std::int32_t address;  // 0: refused
  // True only for the name lpt2: the same port given as 0x278 is expected to send no select level
  // first.
  bool selectFirst;
  std::string refusal;
  // The default matches no port in kPorts, so an accepted case has to set it; refused cases return
  // before it is looked at.
  int device = -1;  // the number of the kernel's port it stands for
};

// The table's cases run under the suite name Table/PortNaming, so the plain tests further down
// that are also called PortNaming form a suite of their own and take no parameter.
class PortNaming : public ::testing::TestWithParam<Choice> {};

TEST_P(PortNaming, ResolvesThroughTheKernelsPorts) {
  const auto choice = ResolvePortChoice(ParseParallelPortName(GetParam().text), kPorts);
  // A refused case is compared on its whole message and ends here, since there is no value to look
  // into.
  if (GetParam().address == 0) {
    ASSERT_FALSE(choice.ok());
    EXPECT_EQ(choice.error(), GetParam().refusal);
    return;
  }
  ASSERT_TRUE(choice.ok()) << choice.error();
  EXPECT_EQ(choice.value().address, GetParam().address);
  EXPECT_EQ(choice.value().selectFirst, GetParam().selectFirst);
  // Asserted rather than expected, because the next line reaches through the optional.
  ASSERT_TRUE(choice.value().device.has_value());
  EXPECT_EQ(choice.value().device->number, GetParam().device);
}

// The tail of each message about a port that was not found. It is a plain pointer, so the cases
// build a std::string first: two literals cannot be joined with +.
constexpr const char* kListing =
    "the ports here: parport0 at 0x378 (/dev/parport0), parport1 at 0x278 (/dev/parport1), parport2 at 0xd010 "
    "(/dev/parport2), parport3 at no address (/dev/parport3)";

// The same port is reached by several spellings: 888 is 0x378 (3*256 + 7*16 + 8), and $D010 equals
// 0xd010. In the case with escapes, the expected text keeps the first 20 raw characters (5 of
// /dev/, the escape byte, 4 of [31m, then ten p) and the last 20, with three dots for the rest;
// the escape byte is spelled out as \x1b.
INSTANTIATE_TEST_SUITE_P(
    Table, PortNaming,
    ::testing::Values(
        Choice{"Lpt1", "lpt1", 0x378, false, "", 0}, Choice{"Lpt2SelectsFirst", "LPT2", 0x278, true, "", 1},
        Choice{"DeviceFile", "/dev/parport2", 0xd010, false, "", 2},
        Choice{"DeviceFileSpelledLonger", "/dev/./parport2", 0xd010, false, "", 2},
        Choice{"HexAddress", "0xd010", 0xd010, false, "", 2}, Choice{"DollarAddress", "$D010", 0xd010, false, "", 2},
        Choice{"DecimalAddress", "888", 0x378, false, "", 0},
        Choice{"Lpt2ByAddressSendsNoSelect", "0x278", 0x278, false, "", 1},
        Choice{"UnknownAddress", "0x3bc", 0, false, std::string("no parallel port at 0x3bc; ") + kListing},
        Choice{"UnknownDeviceFile", "/dev/parport9", 0, false,
               std::string("no parallel port has the device file '/dev/parport9'; ") + kListing},
        // A typed path is outside text: quoted, escapes and length cut.
        Choice{"DeviceFileWithEscapes", "/dev/\x1b[31m" + std::string(5000, 'p'), 0, false,
               std::string("no parallel port has the device file '/dev/\\x1b[31m" + std::string(10, 'p') + "..." +
                           std::string(20, 'p') + "'; ") +
                   kListing},
        Choice{"PortWithoutAnAddress", "/dev/parport3", 0, false,
               "parport3 ('/dev/parport3') has no I/O address: most likely a USB-to-parallel cable (a USS720, say), "
               "whose writes return before the cable sends them, so no program can know the timing the device saw"},
        // An address is never negative, however the integer text reads it.
        Choice{"NegativeAddress", "-888", 0, false,
               "'-888' names no port: give lpt1, lpt2, a device file such as /dev/parport0, or an I/O address such "
               "as 0x378"},
        Choice{"AddressPatternPast31Bits", "$FFFFFFFF", 0, false,
               "'$FFFFFFFF' names no port: give lpt1, lpt2, a device file such as /dev/parport0, or an I/O address "
               "such as 0x378"},
        Choice{"NoPortName", "lpt3", 0, false,
               "'lpt3' names no port: give lpt1, lpt2, a device file such as /dev/parport0, or an I/O address such "
               "as 0x378"}),
    [](const auto& info) { return std::string(info.param.name); });

// LPT1 stands for the kernel's port at 0x378, else for the lowest-numbered
// port at neither standard address (a card elsewhere in I/O space); the run
// still writes at 0x378, the address the window's LPT_1 names.
TEST(PortNaming, Lpt1StandsForACardWhereNoPortSitsAt0x378) {
  // Address and device part ways here: the address stays 0x378 while the card sits at 0xe010, so
  // whoever needs the card's own address has to read it from the device.
  const auto choice = ResolvePortChoice(ParseParallelPortName("lpt1"), {{4, 0xe010, "/dev/parport4", {0xe010}, ""}});
  ASSERT_TRUE(choice.ok()) << choice.error();
  EXPECT_EQ(choice.value().address, 0x378);
  ASSERT_TRUE(choice.value().device.has_value());
  EXPECT_EQ(choice.value().device->devicePath, "/dev/parport4");
}

// A USB-to-parallel cable is listed with no I/O address: LPT1 and LPT2 never
// stand for it, and where nothing else would, the run is refused naming it.
struct WithACable {
  const char* name;
  std::vector<ParportDevice> others;  // listed beside the cable, parport5
  std::string text;
  // Not looked at where refusal is set, since that is tested first.
  int device;  // the port it stands for, -1 none and not refused
  std::string refusal;
};

class LptBesideAUsbCable : public ::testing::TestWithParam<WithACable> {};

TEST_P(LptBesideAUsbCable, NeverStandsForIt) {
  // Copied because the parameter is const and the cable still has to be added to the list.
  std::vector<ParportDevice> ports = GetParam().others;
  ports.push_back({5, std::nullopt, "/dev/parport5", {}, "PCSPP,TRISTATE,EPP,ECP,COMPAT"});
  const auto choice = ResolvePortChoice(ParseParallelPortName(GetParam().text), ports);
  if (!GetParam().refusal.empty()) {
    ASSERT_FALSE(choice.ok());
    EXPECT_EQ(choice.error(), GetParam().refusal);
    return;
  }
  ASSERT_TRUE(choice.ok()) << choice.error();
  if (GetParam().device < 0) {
    EXPECT_FALSE(choice.value().device.has_value());
  } else {
    ASSERT_TRUE(choice.value().device.has_value());
    EXPECT_EQ(choice.value().device->number, GetParam().device);
  }
}

// Starts with a space because each case puts its own opening, such as "no port stands for LPT1",
// in front of it.
constexpr const char* kCableRefused =
    " here: parport5 has no I/O address: most likely a USB-to-parallel cable (a USS720, say), whose writes return "
    "before the cable sends them, so no program can know the timing the device saw; a PC without a parallel port "
    "reaches the device through a USB adapter with an FT232H or FT2232H (the window's Port menu, or tarvolin-send "
    "--port usb)";

// In the last case parport0 at 0x378 is already LPT1, which leaves only the cable for lpt2, so the
// run is refused. A card at 0xe010 sits at neither standard address and is taken for lpt1 ahead of
// the cable.
INSTANTIATE_TEST_SUITE_P(
    Table, LptBesideAUsbCable,
    ::testing::Values(WithACable{"Lpt1Alone", {}, "lpt1", -1, std::string("no port stands for LPT1") + kCableRefused},
                      WithACable{"Lpt2Alone", {}, "lpt2", -1, std::string("no port stands for LPT2") + kCableRefused},
                      WithACable{
                          "Lpt1BesideAPortAt0x378", {{0, 0x378, "/dev/parport0", {0x378}, "PCSPP"}}, "lpt1", 0, ""},
                      WithACable{"Lpt1BesideACard", {{4, 0xe010, "/dev/parport4", {0xe010}, "PCSPP"}}, "lpt1", 4, ""},
                      WithACable{"Lpt2BesideOnePortThatIsLpt1",
                                 {{0, 0x378, "/dev/parport0", {0x378}, "PCSPP"}},
                                 "lpt2",
                                 -1,
                                 std::string("no port stands for LPT2") + kCableRefused}),
    [](const auto& info) { return std::string(info.param.name); });

// With an empty list there is nothing to name, so the message ends in a hint instead of the
// listing the other cases expect.
TEST(PortNaming, WithNoPortListedSaysSo) {
  const auto choice = ResolvePortChoice(ParseParallelPortName("0x378"), {});
  ASSERT_FALSE(choice.ok());
  EXPECT_EQ(choice.error(),
            "no parallel port at 0x378; the kernel lists no parallel port (tarvolin-send ports tells more)");
}

}  // namespace
