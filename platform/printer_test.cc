/*
 * Drives DevicePrinter against a missing path, a plain file, a pipe and a FIFO, so no parallel
 * port is needed. Together the tests pin which bytes are accepted and that a refused byte comes
 * back as false.
 */
#include "platform/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

TEST(DevicePrinter, PortNumbersToDevices) {
  DevicePrinter device;
  EXPECT_EQ(device.PathFor(1), "/dev/lp0");
  EXPECT_EQ(device.PathFor(3), "/dev/lp2");
  EXPECT_EQ(device.PathFor(0), "");
  EXPECT_FALSE(device.PrintChar(0, 'x'));
  DevicePrinter missing("/nonexistent/lp");
  EXPECT_EQ(missing.PathFor(2), "/nonexistent/lp");  // the setting wins for every port
  EXPECT_FALSE(missing.PrintChar(1, 'x'));
}

TEST(DevicePrinter, AppendsToAFile) {
  const std::string path = testing::TempDir() + "/printer_out.txt";
  {
    // The temporary stream closes at the end of this statement, so the old text is in the file
    // before the printer opens it.
    std::ofstream(path) << "old ";
    DevicePrinter p(path);
    EXPECT_TRUE(p.PrintChar(1, 'h'));
    EXPECT_TRUE(p.PrintChar(1, 'i'));
  }
  std::stringstream got;
  got << std::ifstream(path).rdbuf();
  EXPECT_EQ(got.str(), "old hi");
}

TEST(DevicePrinter, ABusyDeviceIsWaitedForUpToTheTimeOut) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  DevicePrinter printer("/proc/self/fd/" + std::to_string(p[1]), 300);
  // The bound only stops a runaway loop: a Linux pipe holds 64 KiB by default, far below 1 << 20.
  int taken = 0;
  while (taken < 1 << 20 && printer.PrintChar(1, 'x')) ++taken;
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, 1 << 20);  // the pipe filled up and the byte was refused
  // A reader that takes some within the time-out: the byte goes.
  std::thread reader([&] {
    // 50 ms falls well inside the 300 ms time-out, so the room appears while PrintChar can still
    // wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char buf[4096];
    EXPECT_GT(read(p[0], buf, sizeof buf), 0);
  });
  EXPECT_TRUE(printer.PrintChar(1, 'y'));
  reader.join();
  close(p[0]);
  close(p[1]);
}

TEST(DevicePrinter, AFifoNobodyReadsIsOffLine) {
  const std::string path = testing::TempDir() + "/printer_fifo";
  // A FIFO left by an interrupted run would make mkfifo fail with EEXIST.
  unlink(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  DevicePrinter printer(path);
  EXPECT_FALSE(printer.PrintChar(1, 'x'));
  unlink(path.c_str());
}

}  // namespace
