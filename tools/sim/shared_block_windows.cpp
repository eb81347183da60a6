// The block as a Windows named file mapping, created as the simulator creates its own: a
// mapping of the paging file under the simulator's name. When the bridge made that name
// first (under Wine, backed by its /dev/shm file), the system hands out the bridge's mapping
// and the rows go straight into that file.
#include "block_writer.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace hc::sim {

std::string default_block_name() { return std::string(irsdk::kMappingName); }

std::string block_name_problem(const std::string& name) {
  if (!name.empty() && name.size() < MAX_PATH) return {};
  return "the mapping name must hold 1.." + std::to_string(MAX_PATH - 1) + " bytes";
}

platform::Result<SharedBlock> open_shared_block(const std::string& name) {
  std::wstring wide = platform::win32::widen(name);
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(kBlockSize), wide.c_str());
  if (!mapping) {
    return platform::Failure{"cannot create the mapping " + name + ": " + platform::win32::error_text(GetLastError())};
  }
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
  if (!view) {
    platform::Failure failure{"cannot map the mapping " + name + ": " + platform::win32::error_text(GetLastError())};
    CloseHandle(mapping);
    return failure;
  }
  MEMORY_BASIC_INFORMATION region{};
  std::size_t size = VirtualQuery(view, &region, sizeof region) ? region.RegionSize : 0;
  if (size < kBlockSize) {
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return platform::Failure{"the mapping " + name + (existed ? " made by another program" : "") + " holds " +
                             std::to_string(size) + " bytes, less than the block's " + std::to_string(kBlockSize)};
  }
  // The handle and the view are held until the process ends: the mapping lives while any
  // program holds it.
  return SharedBlock{name, static_cast<std::uint8_t*>(view), size};
}

platform::Result<> unlink_shared_block(const std::string& name) {
  return platform::Failure{"a named mapping such as " + name +
                           " goes away with the last program that holds it: nothing to remove"};
}

}  // namespace hc::sim
