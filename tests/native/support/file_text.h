// Whole files as text, for tests that read fixtures and check what the program wrote.
#pragma once

#include <string>

namespace hc::test {

// The file's bytes; empty when it cannot be read (the test's own check then fails).
std::string read_file(const std::string& path);
// Writes `text` as the whole file, making its folder first.
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);

}  // namespace hc::test
