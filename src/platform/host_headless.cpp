#include "platform/host_headless.h"

#include <cstdio>
#include <cstdlib>

namespace hc::host {

void manage_stream_state(App& app, std::shared_ptr<stream::StreamState> state) {
  std::lock_guard guard(app.lock);
  app.stream = std::move(state);
}

std::shared_ptr<stream::StreamState> stream_state(App& app) {
  std::lock_guard guard(app.lock);
  if (!app.stream) {
    std::fputs("stream state looked up before it was registered\n", stderr);
    std::abort();
  }
  return app.stream;
}

bool emit_all(App& app, std::string_view event, const json::Value& payload) {
  EmittedEvent record{std::string(event), {}};
  json::write_sorted(payload, record.payload);
  std::lock_guard guard(app.lock);
  app.emitted.push_back(std::move(record));
  return true;
}

}  // namespace hc::host
