/*
 * Converts in two calls each way, the first measuring and the second filling a string of that
 * length; error_text passes the system's message through narrow.
 */
#include "platform/win32_text.h"

#include <windows.h>

namespace hc::platform::win32 {

std::wstring widen(std::string_view utf8) {
  // Win32 rejects a length of zero, so empty text is answered here.
  if (utf8.empty()) return {};
  // The length is explicit because a view need not end in a null; the count returned then includes
  // none.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), length, nullptr, nullptr);
  return out;
}

std::string error_text(std::uint32_t code) {
  wchar_t* message = nullptr;
  // The system allocates the buffer, hence LocalFree below. Inserts such as %1 stay as they are,
  // since no arguments are passed.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = length ? narrow(std::wstring_view(message, length)) : std::string("error");
  if (message) LocalFree(message);
  // Code 5 in English: "Access is denied.\r\n" becomes "Access is denied (5)".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text + " (" + std::to_string(code) + ")";
}

}  // namespace hc::platform::win32
