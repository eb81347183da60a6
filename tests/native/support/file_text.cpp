/*
 * Moves whole files into and out of strings in binary mode, so line endings and NUL bytes pass
 * through unchanged; writing replaces whatever the file held before.
 */
#include "support/file_text.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace hc::test {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace hc::test
