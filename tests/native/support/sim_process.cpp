#include "support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace hc::test {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped because poll takes a negative timeout as "wait forever".
  return left < 0 ? 0 : static_cast<int>(left);
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A zero timeout takes only what is already in the pipe, so a child that is still running but
    // silent does not block the test.
    if (poll(&p, 1, 0) <= 0) break;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

std::string sim_binary() {
  const char* dir = std::getenv("HC_BINARY_DIR");
#ifdef HC_BINARY_DIR
  if (!dir || !*dir) dir = HC_BINARY_DIR;
#endif
  return std::string(dir ? dir : ".") + "/tools/halcyra-sim";
}

std::string unique_shm_name(const std::string& tag) {
  static std::atomic<int> counter{0};
  return "/halcyra-test-" + std::to_string(getpid()) + "-" + tag + "-" + std::to_string(counter++);
}

SimProcess::~SimProcess() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close_fd(in);
  close_fd(out);
  close_fd(err);
}

bool start_sim(SimProcess& sim, const std::vector<std::string>& args) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe ends out of the child, except for the three that dup2 places on 0
  // to 2. If the child held the write end of its own input, it would never see end of file there.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return false;
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  std::string binary = sim_binary();
  std::vector<char*> argv;
  argv.push_back(binary.data());
  // posix_spawn wants mutable char pointers, so argv points into these copies, which must stay
  // alive and unchanged until the spawn.
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends; while it held a write end, reading the output would never
  // reach end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Stored before the result is checked, so the destructor closes them after a failed spawn too.
  sim.in = in_pipe[1];
  sim.out = out_pipe[0];
  sim.err = err_pipe[0];
  if (rc != 0) return false;
  sim.pid = pid;
  return true;
}

std::optional<std::string> read_line(SimProcess& sim, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Buffered text is searched before any waiting: if one read brings "a\nb\nc", this call
    // returns "a", the next returns "b" without polling, and "c" waits for its line feed.
    std::size_t end = sim.out_buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = sim.out_buffer.substr(0, end);
      sim.out_buffer.erase(0, end + 1);
      return line;
    }
    pollfd p{sim.out, POLLIN, 0};
    int ready = poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[4096];
    ssize_t got = read(sim.out, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    sim.out_buffer.append(buffer, static_cast<std::size_t>(got));
  }
}

bool send_line(SimProcess& sim, const std::string& line) {
  std::string text = line + "\n";
  return write(sim.in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::optional<int> stop_sim(SimProcess& sim, int signal, std::chrono::milliseconds timeout) {
  if (sim.pid <= 0) return std::nullopt;
  if (signal != 0) kill(sim.pid, signal);
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(sim.pid, &status, WNOHANG);
    if (done == sim.pid) {
      // Once reaped, the id may be reused by another process; clearing it keeps later calls and
      // the destructor from signalling that one.
      sim.pid = -1;
      return status;
    }
    // Checked after waitpid, so even a zero timeout looks once. On a timeout the pid stays set,
    // leaving the child to the destructor.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string read_stderr(SimProcess& sim) { return drain(sim.err); }

SimRun run_sim(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  SimProcess sim;
  SimRun run;
  if (!start_sim(sim, args)) return run;
  // The child reads end of file at once instead of waiting for input.
  close_fd(sim.in);
  auto status = stop_sim(sim, 0, timeout);
  run.out = drain(sim.out);
  run.err = drain(sim.err);
  // exit_code keeps its -1 after a timeout or a death by signal.
  if (status && WIFEXITED(*status)) run.exit_code = WEXITSTATUS(*status);
  return run;
}

}  // namespace hc::test
