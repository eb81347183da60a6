#include "console.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace hc::sim {

namespace {

volatile sig_atomic_t g_stop_signal = 0;
void on_stop_signal(int) { g_stop_signal = 1; }

// The signal mask while waiting: the process's mask without the stop signals, which are
// blocked at all other times.
sigset_t g_wait_mask;

// A stop signal that is blocked outside ppoll stays pending when ppoll returns because
// standard input is ready (the kernel delivers it only on EINTR): look for it then.
bool stop_signal_pending() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

}  // namespace

void catch_stop_requests() {
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop_signals, &g_wait_mask);
  sigdelset(&g_wait_mask, SIGINT);
  sigdelset(&g_wait_mask, SIGTERM);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool stop_requested() { return g_stop_signal != 0; }

InputWait wait_for_input(std::int64_t timeout_ns, bool read_input, std::string& bytes) {
  timespec timeout{static_cast<time_t>(timeout_ns / 1000000000), static_cast<long>(timeout_ns % 1000000000)};
  pollfd input{STDIN_FILENO, POLLIN, 0};
  int ready = ppoll(&input, read_input ? 1 : 0, &timeout, &g_wait_mask);
  if (ready <= 0) return InputWait::kNothing;
  if (stop_signal_pending()) g_stop_signal = 1;
  if (input.revents & POLLNVAL) return InputWait::kClosed;
  if (!(input.revents & (POLLIN | POLLHUP | POLLERR))) return InputWait::kNothing;
  char buffer[4096];
  ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return InputWait::kNothing;
  if (got <= 0) return InputWait::kClosed;  // end of input or an unusable descriptor
  bytes.append(buffer, static_cast<std::size_t>(got));
  return InputWait::kBytes;
}

}  // namespace hc::sim
