// The program's entry point: no command-line options, everything else in start-up.
#include <string>
#include <vector>

#include "main/startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  hc::main::end_process(hc::main::run_program(std::move(args), hc::main::create_host_config));
}
