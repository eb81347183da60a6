// Text at the Win32 boundary of the programs built for Windows (the simulator stand-in and
// the bridge under Wine): the program's UTF-8 to and from Win32's UTF-16, and what a Win32
// error code means.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hc::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for a GetLastError() code, one line, with the code in brackets.
std::string error_text(std::uint32_t code);

}  // namespace hc::platform::win32
