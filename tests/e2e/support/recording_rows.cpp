// Prints the rows of a telemetry recording as one JSON document, read with the raw file
// reader of the native real-data tests (tests/native/support/raw_file.h), so that
// end-to-end tests in JavaScript can check pages against the recording itself:
//   recording-rows FILE VAR...   ->   {"vars":["VAR",...],"rows":[[value,...],...]}
// Values are written with 17 significant digits (every float and double exactly).
#include <cstdio>
#include <string>
#include <vector>

#include "support/raw_file.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: recording-rows FILE VAR...\n");
    return 2;
  }
  const hc::test::RawFile file = hc::test::read_raw_file(argv[1]);
  if (file.bytes.size() < 112 || file.buf_len() <= 0 || file.buffer(0) > file.bytes.size()) {
    std::fprintf(stderr, "recording-rows: %s is no recording\n", argv[1]);
    return 1;
  }
  std::vector<std::string> vars(argv + 2, argv + argc);
  for (const std::string& var : vars) {
    if (!file.vars.count(var)) {
      std::fprintf(stderr, "recording-rows: no variable %s\n", var.c_str());
      return 1;
    }
  }
  const auto row_len = static_cast<std::size_t>(file.buf_len());
  const std::size_t rows_at = file.buffer(0);
  const std::size_t count = (file.bytes.size() - rows_at) / row_len;
  std::printf("{\"vars\":[");
  for (std::size_t v = 0; v < vars.size(); ++v) std::printf("%s\"%s\"", v ? "," : "", vars[v].c_str());
  std::printf("],\"rows\":[");
  for (std::size_t r = 0; r < count; ++r) {
    std::printf("%s[", r ? "," : "");
    for (std::size_t v = 0; v < vars.size(); ++v) {
      std::printf("%s%.17g", v ? "," : "", file.value(rows_at + r * row_len, vars[v]));
    }
    std::printf("]");
  }
  std::printf("]}\n");
  return 0;
}
