/*
 * Checks the mapping from port to device, appending and the refusal of bytes, with a file and a
 * pipe standing in for the printer.
 */
#include "platform/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(DevicePrinter, PortNumbersToDevices) {
  EXPECT_EQ(DevicePrinter(1).Path(), "/dev/lp0");
  EXPECT_EQ(DevicePrinter(3).Path(), "/dev/lp2");
  // Port 0 gives an empty path, which Print refuses without opening anything.
  DevicePrinter none(0);
  EXPECT_FALSE(none.Print('x'));
  DevicePrinter missing(std::string("/nonexistent/lp"));
  EXPECT_FALSE(missing.Print('x'));
}

TEST(DevicePrinter, AppendsToAFile) {
  const std::string path = testing::TempDir() + "/printer_out.txt";
  {
    // The temporary stream closes here, so the text is written before the printer appends.
    std::ofstream(path) << "old ";
    DevicePrinter p(path);
    EXPECT_TRUE(p.Print('h'));
    EXPECT_TRUE(p.Print('i'));
  }
  std::stringstream got;
  got << std::ifstream(path).rdbuf();
  EXPECT_EQ(got.str(), "old hi");
}

TEST(DevicePrinter, FullDeviceIsATimeOut) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Opening the pipe through /proc gives the printer its own non-blocking end, although pipe made
  // a blocking one.
  DevicePrinter printer("/proc/self/fd/" + std::to_string(p[1]));
  int taken = 0;
  while (taken < 1 << 20 && printer.Print('x')) ++taken;
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, 1 << 20);  // the pipe filled up and the byte was refused
  char buf[4096];
  ASSERT_GT(read(p[0], buf, sizeof buf), 0);
  EXPECT_TRUE(printer.Print('y'));  // room again
  close(p[0]);
  close(p[1]);
}

}  // namespace
