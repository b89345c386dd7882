// The benchmarks' floor for the door: a program that only echoes each byte
// read on its line, to show what the machine itself takes for key to
// answer, CPU per key and memory. Linked as the door is.
//
//   bench_floor [FD]    FD: a socket to use both ways; else standard I/O
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

int main(int argc, char** argv) {
  const int in = argc > 1 ? std::atoi(argv[1]) : 0;
  const int out = argc > 1 ? in : 1;
  termios saved{};
  const bool tty = isatty(in) && tcgetattr(in, &saved) == 0;
  if (tty) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(in, TCSANOW, &raw);
  }
  char buf[256];
  for (;;) {
    pollfd p{in, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
    const ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    if (write(out, buf, static_cast<size_t>(n)) != n) break;
  }
  if (tty) tcsetattr(in, TCSANOW, &saved);
  return 0;
}
