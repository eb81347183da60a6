// The headless host: records every call the program makes of the host, and lets a test
// raise the events a desktop would (window moved, close requested, tray click, shortcut,
// second start, page command). Tests include this header; the program never does.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"

namespace hc::host {

struct EmittedEvent {
  std::string event;
  std::string payload;  // as the pages would receive it (json::write_sorted)
};

struct App {
  std::mutex lock;
  std::shared_ptr<stream::StreamState> stream;
  std::vector<EmittedEvent> emitted;
};

}  // namespace hc::host
