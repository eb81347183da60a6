// halcyra-bridge.exe: lets the simulator under Wine or Proton write its block straight into
// the POSIX shared-memory object that Halcyra on Linux reads.
//
// The simulator creates its block as the named file mapping "Local\IRSDKMemMapFileName",
// which lives inside the Wine server where no Linux process can open it. Started in the
// simulator's prefix before the simulator, the bridge creates that name first, as a mapping
// of the file /dev/shm/<POSIX name> (Z:\dev\shm\<POSIX name> as Wine sees it). A mapping
// whose name exists is handed to whoever creates that name next, so the simulator's own
// CreateFileMappingW gets the bridge's mapping and its rows land in the file: no copy, the
// header, the tick order and the reader's torn-copy check as they are.
//
// Output on standard output, one line, flushed, once the mapping stands:
//   "ready MAPPING-NAME FILE SIZE"
// Errors go to standard error, with a non-zero exit. The mapping is held until Ctrl+C,
// Ctrl+Break or a closed console (under Wine, SIGINT is Ctrl+C; SIGTERM ends the process
// too); the file stays, so a reader that holds it keeps a valid view across restarts.

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app_config_data.h"
#include "irsdk/block_layout.h"
#include "platform/environment.h"
#include "platform/shared_memory.h"
#include "platform/win32_text.h"

namespace {

using hc::platform::win32::error_text;
using hc::platform::win32::narrow;
using hc::platform::win32::widen;

constexpr const char* kUsage =
    "usage: halcyra-bridge.exe [--shm-name NAME]\n"
    "\n"
    "Run with the Wine of the simulator's prefix, before the simulator starts. Creates the file\n"
    "/dev/shm/NAME (at least 2 MiB) and the simulator's named mapping Local\\IRSDKMemMapFileName\n"
    "backed by it, prints \"ready MAPPING FILE SIZE\" and holds the mapping until Ctrl+C.\n"
    "\n"
    "  --shm-name NAME   the POSIX shared-memory name Halcyra reads (default: $HALCYRA_SHM_NAME,\n"
    "                    else /IRSDKMemMapFileName)\n"
    "  --help            this text\n"
    "\n"
    "exit status: 0 after Ctrl+C, 1 when the mapping cannot be made, 2 for a wrong argument.\n";

// Where Wine shows the Linux root; /dev/shm must be seen through it.
constexpr std::wstring_view kLinuxRoot = L"Z:";

HANDLE g_stop = nullptr;

BOOL WINAPI on_console_control(DWORD) {
  SetEvent(g_stop);
  return TRUE;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "halcyra-bridge: %s\n", message.c_str());
  return 1;
}

// The file a view was mapped from, as the system names it, or empty for a view of the
// paging file (a mapping the simulator or another program made itself).
std::wstring mapped_file(void* view) {
  std::vector<wchar_t> name(32768);
  DWORD length = GetMappedFileNameW(GetCurrentProcess(), view, name.data(), static_cast<DWORD>(name.size()));
  return std::wstring(name.data(), length);
}

// Whether `existing`, a mapping of the simulator's name that was there already, is backed
// by `file`: a bridge made it (an earlier run, with the simulator still holding it, or
// another bridge that still runs) and the simulator's rows reach the file through it.
bool backed_by(HANDLE existing, HANDLE file) {
  HANDLE own = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!own) return false;
  void* own_view = MapViewOfFile(own, FILE_MAP_READ, 0, 0, 0);
  void* their_view = MapViewOfFile(existing, FILE_MAP_READ, 0, 0, 0);
  bool same = own_view && their_view && !mapped_file(their_view).empty() &&
              mapped_file(their_view) == mapped_file(own_view);
  if (own_view) UnmapViewOfFile(own_view);
  if (their_view) UnmapViewOfFile(their_view);
  CloseHandle(own);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = hc::platform::environment_or(hc::config::kSimulatorBlockEnv, hc::irsdk::kBlockName);
  for (int k = 1; k < argc; ++k) {
    std::string_view arg = argv[k];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--shm-name" && k + 1 < argc) {
      name = argv[++k];
    } else {
      std::fprintf(stderr, "halcyra-bridge: %s\n%s", arg == "--shm-name" ? "--shm-name needs a value"
                                                                          : ("unknown argument \"" + std::string(arg) + "\"").c_str(),
                   kUsage);
      return 2;
    }
  }
  if (!hc::platform::is_shared_memory_name(name)) {
    std::fprintf(stderr, "halcyra-bridge: the shared-memory name must be \"/\" and a name without \"/\", not \"%s\"\n",
                 name.c_str());
    return 2;
  }

  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_control, TRUE);

  const std::string linux_path = "/dev/shm" + name;
  const std::wstring shm_folder = std::wstring(kLinuxRoot) + L"\\dev\\shm";
  const std::wstring path = shm_folder + L"\\" + widen(name.substr(1));
  DWORD attributes = GetFileAttributesW(shm_folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return fail("no /dev/shm: Wine shows no folder " + narrow(shm_folder) +
                " (the system has no /dev/shm, or this prefix has no drive Z: for the Linux root; add it with winecfg)");
  }

  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return fail("cannot open or create " + linux_path + ": " + error_text(GetLastError()));
  }
  // Grown to the block's size when smaller, never shrunk: a reader holding a view of the file
  // keeps every page of it.
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return fail("cannot read the size of " + linux_path + ": " + error_text(GetLastError()));
  if (static_cast<std::uint64_t>(size.QuadPart) < hc::irsdk::kWrittenBlockSize) {
    LARGE_INTEGER wanted{};
    wanted.QuadPart = static_cast<LONGLONG>(hc::irsdk::kWrittenBlockSize);
    if (!SetFilePointerEx(file, wanted, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
      return fail("cannot size " + linux_path + " to " + std::to_string(hc::irsdk::kWrittenBlockSize) +
                  " bytes: " + error_text(GetLastError()));
    }
    if (!GetFileSizeEx(file, &size)) return fail("cannot read the size of " + linux_path + ": " + error_text(GetLastError()));
  }

  const std::string mapping_name(hc::irsdk::kMappingName);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, widen(mapping_name).c_str());
  DWORD created = GetLastError();
  if (!mapping) {
    return fail("cannot create the mapping " + mapping_name + " of " + linux_path + ": " + error_text(created) +
                (created == ERROR_INVALID_HANDLE ? " (another kind of object holds that name)" : ""));
  }
  if (created == ERROR_ALREADY_EXISTS && !backed_by(mapping, file)) {
    return fail("the mapping " + mapping_name + " exists already and is not ours (not backed by " + linux_path +
                "): the simulator, or another program, made it first. Close the simulator, start the bridge, "
                "then start the simulator.");
  }

  std::printf("ready %s %s %lld\n", mapping_name.c_str(), linux_path.c_str(), static_cast<long long>(size.QuadPart));
  std::fflush(stdout);
  // The mapping and the file are held while waiting; the system closes both at the exit.
  WaitForSingleObject(g_stop, INFINITE);
  return 0;
}
