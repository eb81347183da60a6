// Threads that are never joined, created detached. A thread started joinable and detached
// afterwards can end in between: glibc's pthread_detach marks the thread detached and then
// reads the thread's descriptor once more, while the thread, seeing the mark, may already have
// freed that descriptor with its stack (unmapped, once the stack cache is full), and the
// detach faults. A thread created detached is never touched by its creator again.
#pragma once

#include <memory>
#include <utility>

#include "platform/result.h"

namespace hc::platform {

namespace detail {
// Starts `entry(argument)` on a new thread created detached; 0 or the system's error number.
int create_detached_thread(void* (*entry)(void*), void* argument);
Failure thread_refused(int error);
}  // namespace detail

// Runs `body` (any callable, move-only ones too) on a new thread that is never joined. When no
// thread can start, `body` is destroyed here, so that what it holds is released, and the
// failure holds the system's reason.
template <typename Body>
Result<> start_detached_thread(Body body) {
  auto owned = std::make_unique<Body>(std::move(body));
  void* (*entry)(void*) = [](void* data) -> void* {
    std::unique_ptr<Body> run(static_cast<Body*>(data));
    (*run)();
    return nullptr;
  };
  if (int refused = detail::create_detached_thread(entry, owned.get()); refused != 0) {
    return detail::thread_refused(refused);
  }
  owned.release();  // the thread owns it now
  return {};
}

}  // namespace hc::platform
