#include "platform/process.h"

#include <malloc.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> g_hangup{false};
std::atomic<CrashCallback> g_crash{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<int> g_crashing{0};
// Seconds the crash callback may take (its report, the sysop's 15-second
// pause): a report that hangs (a fault inside malloc, a lock held by the
// code that faulted) must not keep the node busy.
std::atomic<unsigned> g_crash_bound{kCrashBoundSeconds};

struct RestoreSlot {
  std::atomic<bool> used{false};
  int fd = -1;
  int reset_fd = -1;
  termios saved{};
  char reset[32] = {};
  size_t reset_len = 0;
};
constexpr int kSlots = 8;
RestoreSlot g_slots[kSlots];

// Room for the crash handler to run when the fault was a stack overflow.
alignas(16) char g_alt_stack[64 * 1024];

void IgnoreSignal(int) {}

void HangupSignal(int) { g_hangup.store(true); }

[[noreturn]] void DefaultCrash(int, uint32_t) {
  RestoreTerminals();
  _exit(99);
}

void CrashBoundPassed(int) { DefaultCrash(0, 0); }

[[noreturn]] void Crash(int number, uint32_t address) {
  // A second fault while the fatal exit runs: give up at once.
  if (g_crashing.fetch_add(1) > 0) DefaultCrash(number, address);
  InstallSignalHandler(SIGALRM, CrashBoundPassed, 0);
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
  alarm(g_crash_bound.load());
  CrashCallback cb = g_crash.load();
  if (cb != nullptr) cb(number, address);
  DefaultCrash(number, address);
}

int FaultNumber(int sig, const siginfo_t* info) {
  if (sig == SIGFPE) {
    switch (info->si_code) {
      case FPE_FLTOVF: return 205;
      case FPE_FLTUND: return 206;
      case FPE_FLTINV: return 207;
      default: return 200;
    }
  }
  return 204;
}

void FaultSignal(int sig, siginfo_t* info, void* context) {
  uint64_t pc = reinterpret_cast<uintptr_t>(info->si_addr);
#if defined(__x86_64__)
  if (context != nullptr) {
    pc = static_cast<uint64_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  }
#else
  (void)context;
#endif
  Crash(FaultNumber(sig, info), static_cast<uint32_t>(pc));
}

void OutOfMemory() {
  Crash(203, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0))));
}

void InstallFault(int sig) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = FaultSignal;
  sigemptyset(&sa.sa_mask);
  // SA_NODEFER: a fault inside the callback comes back here (and ends the
  // program) rather than being blocked, which would kill it outright.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigaction(sig, &sa, nullptr);
}

void RestoreAtExit() { RestoreTerminals(); }

}  // namespace

void InstallSignalHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void InstallProcessHandlers(CrashCallback crash) {
  if (crash != nullptr) SetCrashCallback(crash);
  if (g_installed.exchange(true)) return;
  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  sigaltstack(&ss, nullptr);
  InstallSignalHandler(SIGINT, IgnoreSignal, SA_RESTART);
  InstallSignalHandler(SIGQUIT, IgnoreSignal, SA_RESTART);
  InstallSignalHandler(SIGPIPE, IgnoreSignal, SA_RESTART);
  InstallSignalHandler(SIGTERM, HangupSignal, 0);
  InstallSignalHandler(SIGHUP, HangupSignal, 0);
  InstallFault(SIGFPE);
  InstallFault(SIGSEGV);
  InstallFault(SIGBUS);
  InstallFault(SIGILL);
  std::set_new_handler(OutOfMemory);
  std::atexit(RestoreAtExit);
  // A parent that starts the door may keep these blocked until the door's
  // handlers are in place (the bridge does): one that came meanwhile is
  // delivered now, to the handlers.
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&held, sig);
  sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

void SetCrashCallback(CrashCallback crash) { g_crash.store(crash); }
void SetCrashBound(unsigned seconds) { g_crash_bound.store(seconds > 0 ? seconds : 1); }

bool HangupSignalled() { return g_hangup.load(); }
void ClearHangupSignalled() { g_hangup.store(false); }

int RegisterTerminalRestore(int fd, const termios& saved, const char* reset, int reset_fd) {
  for (int i = 0; i < kSlots; ++i) {
    RestoreSlot& s = g_slots[i];
    if (s.used.load()) continue;
    s.fd = fd;
    s.reset_fd = reset_fd >= 0 ? reset_fd : fd;
    s.saved = saved;
    s.reset_len = 0;
    if (reset != nullptr) {
      s.reset_len = std::min(std::strlen(reset), sizeof s.reset - 1);
      std::memcpy(s.reset, reset, s.reset_len);
    }
    s.used.store(true);
    return i;
  }
  return -1;
}

void UnregisterTerminalRestore(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].used.store(false);
}

void RestoreTerminals() {
  for (RestoreSlot& s : g_slots) {
    if (!s.used.load()) continue;
    if (s.reset_len > 0) {
      ssize_t ignored = write(s.reset_fd, s.reset, s.reset_len);
      (void)ignored;
    }
    tcsetattr(s.fd, TCSANOW, &s.saved);
  }
}

void ReturnFreeMemory() { malloc_trim(0); }
