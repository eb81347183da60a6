#include "main/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <pthread.h>
#include <unistd.h>

#include "main/commands.h"
#include "main/edit_mode.h"
#include "main/setup.h"
#include "main/tray.h"
#include "platform/open_files.h"

namespace hc::main {

namespace {

struct ContextJob {
  const ContextFactory* create;
  std::optional<platform::AppConfig> result;
};

void* context_thread_body(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->result = (*job->create)();
  return nullptr;
}

void write_line(std::string line) {
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Runs the factory on a thread of its own with an 8 MiB stack and waits for it. The
// factory's result (nothing when it failed), or the reason the thread could not start.
platform::Result<std::optional<platform::AppConfig>> create_context_on_thread(const ContextFactory& create) {
  ContextJob job{&create, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return platform::Failure{std::strerror(rc)};
  (void)pthread_setname_np(thread, std::string(kContextThreadName).c_str());
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace

platform::Builder configure_host() {
  platform::Builder builder;
  platform::add_single_instance(builder, on_second_instance);
  platform::add_global_shortcut(builder, handle_edit_shortcut);
  platform::add_autostart(builder, {});
  platform::add_url_opener(builder);
  builder.on_command = dispatch_command;
  builder.on_setup = app_setup;
  builder.on_window_event = handle_window_event;
  return builder;
}

int run_program(std::vector<std::string> args, const ContextFactory& create_context) {
  // The web views, the livestream server and the rest share one table of descriptors; the
  // whole of what the system allows is taken from the start.
  (void)platform::raise_open_file_limit();
  platform::Builder builder = configure_host();

  platform::Result<std::optional<platform::AppConfig>> config = create_context_on_thread(create_context);
  if (!config) {
    write_line(std::string(kContextThreadFailure) + ": " + config.error());
    return kFailureExit;
  }
  if (!*config) {
    write_line(std::string(kContextFailure));
    return kContextFailureExit;
  }

  platform::Result<platform::App*> built = platform::build(std::move(builder), std::move(**config), std::move(args));
  if (!built) {
    write_line(std::string(kBuildFailure) + ": " + built.error());
    return kFailureExit;
  }
  if (!*built) return kHandedOverExit;  // another copy runs

  platform::Result<int> ran = platform::run(**built);
  if (!ran) {
    write_line(std::string(kSetupFailure) + std::string(kSetupHookFailure) + ran.error());
    return kFailureExit;
  }
  return *ran;
}

void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace hc::main
