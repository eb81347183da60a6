// Runs the simulator stand-in (halcyra-sim from the build tree) as a child process for
// tests: each run under its own shared-memory name, with its standard input, output and
// error connected to the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace hc::test {

// The stand-in's path in the build tree.
std::string sim_binary();

// A shared-memory name no other test uses: the process id, `tag` and a counter.
std::string unique_shm_name(const std::string& tag);

struct SimProcess {
  pid_t pid = -1;
  int in = -1;   // the child's standard input
  int out = -1;  // its standard output
  int err = -1;  // its standard error
  std::string out_buffer;

  SimProcess() = default;
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess();  // ends a child still running (SIGKILL) and closes the pipes
};

// Starts halcyra-sim with `args`; false when it cannot be started.
bool start_sim(SimProcess& sim, const std::vector<std::string>& args);

// The next line of standard output, without the line feed, or nothing after `timeout`.
std::optional<std::string> read_line(SimProcess& sim, std::chrono::milliseconds timeout);

// Writes `line` and a line feed to the child's standard input.
bool send_line(SimProcess& sim, const std::string& line);

// Sends `signal` (when not 0) and waits for the exit; the exit status as `waitpid` gives
// it, or nothing after `timeout` (the child is then killed).
std::optional<int> stop_sim(SimProcess& sim, int signal, std::chrono::milliseconds timeout);

// Everything the child wrote to standard error so far (after it ended: all of it).
std::string read_stderr(SimProcess& sim);

// Runs halcyra-sim to its end with standard input closed: exit code (-1 when it did not
// exit normally within `timeout`) and standard error.
struct SimRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};
SimRun run_sim(const std::vector<std::string>& args, std::chrono::milliseconds timeout);

}  // namespace hc::test
