# The application context as data: config/app.json is the one source of the product's
# identity, version, front-end folder, bundle icons, process-wide names and window
# permission set. Included
# before project() so the project's version comes from it too; hc_generate_app_config()
# writes the C++ view of it into <build>/generated/config/app_config_data.h.
set(HC_APP_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/../config/app.json)
get_filename_component(HC_APP_CONFIG_FILE ${HC_APP_CONFIG_FILE} ABSOLUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HC_APP_CONFIG_FILE})
file(READ ${HC_APP_CONFIG_FILE} HC_APP_CONFIG_JSON)
string(JSON HC_APP_VERSION GET "${HC_APP_CONFIG_JSON}" version)
string(JSON HC_APP_FRONTEND_DIST GET "${HC_APP_CONFIG_JSON}" frontend_dist)
get_filename_component(HC_APP_CONFIG_DIR ${HC_APP_CONFIG_FILE} DIRECTORY)
# The front-end folder is relative to config/; the icon paths to the repository root.
get_filename_component(HC_APP_FRONTEND_DIR ${HC_APP_CONFIG_DIR}/${HC_APP_FRONTEND_DIST} ABSOLUTE)
get_filename_component(HC_APP_ICONS_ROOT ${HC_APP_CONFIG_DIR}/.. ABSOLUTE)
set(HC_APP_BUNDLE_ICONS "")
string(JSON _hc_icon_count LENGTH "${HC_APP_CONFIG_JSON}" bundle_icons)
math(EXPR _hc_icon_last "${_hc_icon_count} - 1")
foreach(_hc_i RANGE ${_hc_icon_last})
  string(JSON _hc_icon GET "${HC_APP_CONFIG_JSON}" bundle_icons ${_hc_i})
  list(APPEND HC_APP_BUNDLE_ICONS ${_hc_icon})
endforeach()

# A C++ string literal of `text` (which holds no quote, backslash or line break).
function(hc_cpp_quote out text)
  if(text MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "config/app.json: text not allowed in a generated literal: ${text}")
  endif()
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# `out` gets the JSON array at `path...` as a C++ list of string literals.
function(hc_cpp_string_list out)
  string(JSON count LENGTH "${HC_APP_CONFIG_JSON}" ${ARGN})
  set(items "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON item GET "${HC_APP_CONFIG_JSON}" ${ARGN} ${i})
    hc_cpp_quote(quoted "${item}")
    list(APPEND items "${quoted}")
  endforeach()
  list(JOIN items ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
  set(${out}_COUNT ${count} PARENT_SCOPE)
endfunction()

function(hc_generate_app_config)
  set(json "${HC_APP_CONFIG_JSON}")
  foreach(key product_name version identifier frontend_dist)
    string(JSON value GET "${json}" ${key})
    hc_cpp_quote(q_${key} "${value}")
  endforeach()
  foreach(key name authors description)
    string(JSON value GET "${json}" package ${key})
    hc_cpp_quote(q_package_${key} "${value}")
  endforeach()
  string(JSON stream_port GET "${json}" run_environment stream_port)
  foreach(key stream_address frames_event simulator_block_env stream_port_env instance_key_env drawing_env console_env
      frame_counts_env)
    string(JSON value GET "${json}" run_environment ${key})
    hc_cpp_quote(q_${key} "${value}")
  endforeach()
  string(JSON global_script GET "${json}" global_script_object)
  string(JSON local_only GET "${json}" permissions local_pages_only)
  string(JSON capability GET "${json}" permissions capability)
  hc_cpp_quote(q_capability "${capability}")
  hc_cpp_string_list(icons bundle_icons)
  hc_cpp_string_list(windows permissions windows)
  hc_cpp_string_list(scope permissions opener_scope)

  # Operations as "area:operation", sorted so the host can search them.
  set(operations "")
  string(JSON area_count LENGTH "${json}" permissions allow)
  math(EXPR last_area "${area_count} - 1")
  foreach(a RANGE ${last_area})
    string(JSON area MEMBER "${json}" permissions allow ${a})
    string(JSON op_count LENGTH "${json}" permissions allow ${area})
    math(EXPR last_op "${op_count} - 1")
    foreach(o RANGE ${last_op})
      string(JSON op GET "${json}" permissions allow ${area} ${o})
      list(APPEND operations "${area}:${op}")
    endforeach()
  endforeach()
  list(SORT operations)
  list(LENGTH operations operation_count)
  set(quoted_ops "")
  foreach(op ${operations})
    list(APPEND quoted_ops "\"${op}\"")
  endforeach()
  list(JOIN quoted_ops ",\n    " ops_joined)
  if(global_script STREQUAL "ON")
    set(global_script true)
  else()
    set(global_script false)
  endif()
  if(local_only STREQUAL "ON")
    set(local_only true)
  else()
    set(local_only false)
  endif()

  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/config/app_config_data.h CONTENT [==[
// Generated from config/app.json by cmake/app_config.cmake. Do not edit.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hc::config {

inline constexpr std::string_view kProductName = @q_product_name@;
inline constexpr std::string_view kVersion = @q_version@;
inline constexpr std::string_view kIdentifier = @q_identifier@;
inline constexpr std::string_view kPackageName = @q_package_name@;
inline constexpr std::string_view kAuthors = @q_package_authors@;
inline constexpr std::string_view kDescription = @q_package_description@;
inline constexpr std::string_view kFrontendDist = @q_frontend_dist@;
inline constexpr std::array<std::string_view, @icons_COUNT@> kBundleIcons = {@icons@};
inline constexpr bool kGlobalScriptObject = @global_script@;

// Process-wide names. The livestream server's address and port, and the event that carries
// the telemetry frames to the pages.
inline constexpr std::string_view kStreamAddress = @q_stream_address@;
inline constexpr std::uint16_t kStreamPort = @stream_port@;
inline constexpr std::string_view kFramesEvent = @q_frames_event@;
// Environment variables that replace a name or choose a path when set and not empty. Only
// tests and benchmarks set them: the shared-memory name of the simulator block, the stream
// port, the key of the single-instance service (beside identifier and user), the drawing
// path ("accelerated" or "software"), page console lines on stdout ("1"), and the frame
// counts of the web processes on stderr ("1").
inline constexpr std::string_view kSimulatorBlockEnv = @q_simulator_block_env@;
inline constexpr std::string_view kStreamPortEnv = @q_stream_port_env@;
inline constexpr std::string_view kInstanceKeyEnv = @q_instance_key_env@;
inline constexpr std::string_view kDrawingEnv = @q_drawing_env@;
inline constexpr std::string_view kConsoleEnv = @q_console_env@;
inline constexpr std::string_view kFrameCountsEnv = @q_frame_counts_env@;

inline constexpr std::string_view kCapability = @q_capability@;
inline constexpr bool kLocalPagesOnly = @local_only@;
inline constexpr std::array<std::string_view, @windows_COUNT@> kWindowLabels = {@windows@};
inline constexpr std::array<std::string_view, @operation_count@> kAllowedOperations = {
    @ops_joined@};
inline constexpr std::array<std::string_view, @scope_COUNT@> kOpenerScope = {@scope@};

}  // namespace hc::config
]==] @ONLY)
endfunction()
