// The program's entry point: no command-line options, everything else in start-up.
#include <string>
#include <vector>

#include "main/startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  hc::app::end_process(hc::app::run_program(std::move(args), hc::app::create_host_config));
}
