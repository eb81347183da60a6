// What an operation that can fail gives back, across the program's modules: its value, or a
// failure with the text the program shows or passes on. No exception crosses a module.
//
//   Result<Listener> listener = bind_stream_listener(port);
//   if (!listener) report(listener.error());
//   else use(*listener);
//
// Result<> is an operation that gives nothing back when it succeeds.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace hc::platform {

struct Failure {
  std::string message;
};

template <typename T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }

  // The failure; only when !ok().
  const Failure& failure() const { return std::get<1>(state_); }
  const std::string& error() const { return failure().message; }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_; }
  explicit operator bool() const { return ok(); }

  // The failure; only when !ok().
  const Failure& failure() const { return *failure_; }
  const std::string& error() const { return failure_->message; }

 private:
  std::optional<Failure> failure_;
};

}  // namespace hc::platform
