// Standard input is read by a thread of its own (a pipe cannot be waited on), which hands
// each chunk over under a lock and raises an event; the console's control handler raises
// the stop event.
#include "console.h"

#include <windows.h>

namespace hc::sim {

namespace {

HANDLE g_stop_event = nullptr;
HANDLE g_input_event = nullptr;  // auto-reset: raised once per chunk or at the end
CRITICAL_SECTION g_input_lock;
std::string g_input;      // under g_input_lock
bool g_input_ended = false;  // under g_input_lock
bool g_reader_started = false;

BOOL WINAPI on_console_control(DWORD) {
  SetEvent(g_stop_event);
  return TRUE;
}

DWORD WINAPI read_standard_input(void*) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    BOOL ok = input && input != INVALID_HANDLE_VALUE && ReadFile(input, buffer, sizeof buffer, &got, nullptr);
    EnterCriticalSection(&g_input_lock);
    if (ok && got > 0) {
      g_input.append(buffer, got);
    } else {
      g_input_ended = true;
    }
    bool ended = g_input_ended;
    LeaveCriticalSection(&g_input_lock);
    SetEvent(g_input_event);
    if (ended) return 0;
  }
}

}  // namespace

void catch_stop_requests() {
  g_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_input_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  InitializeCriticalSection(&g_input_lock);
  SetConsoleCtrlHandler(on_console_control, TRUE);
}

bool stop_requested() { return WaitForSingleObject(g_stop_event, 0) == WAIT_OBJECT_0; }

InputWait wait_for_input(std::int64_t timeout_ns, bool read_input, std::string& bytes) {
  if (read_input && !g_reader_started) {
    HANDLE reader = CreateThread(nullptr, 0, read_standard_input, nullptr, 0, nullptr);
    if (!reader) return InputWait::kClosed;
    CloseHandle(reader);
    g_reader_started = true;
  }
  HANDLE events[2] = {g_stop_event, g_input_event};
  auto timeout_ms = static_cast<DWORD>((timeout_ns + 999999) / 1000000);
  DWORD woke = WaitForMultipleObjects(read_input ? 2 : 1, events, FALSE, timeout_ms);
  if (woke != WAIT_OBJECT_0 + 1) return InputWait::kNothing;
  EnterCriticalSection(&g_input_lock);
  bool had_bytes = !g_input.empty();
  bytes += g_input;
  g_input.clear();
  bool ended = g_input_ended;
  LeaveCriticalSection(&g_input_lock);
  if (had_bytes) {
    // The end, if it came with these bytes, is seen on the next wait.
    if (ended) SetEvent(g_input_event);
    return InputWait::kBytes;
  }
  return ended ? InputWait::kClosed : InputWait::kNothing;
}

}  // namespace hc::sim
