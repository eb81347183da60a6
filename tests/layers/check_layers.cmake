# The layers of the native tree, and the check that holds them:
#   cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
# Every #include of a file under a folder of the table must name a layer that folder may
# include; anything else fails the check with one line per include, "file:line: include".
#
# An include names the layer of its first path component ("irsdk/reader.h" is irsdk); the
# generated headers are "app_config_data.h" (config, from config/app.json) and
# "bundles/*.h" (bundles, the compiled-in front end and icons). A bare file name is a file
# of the including file's own folder and must exist there. Tests and benchmarks may include
# anything and are not checked.

# folder                   the layers its files may include
set(HC_LAYERS
  "src/assets            | assets"
  "src/text              | text"
  "src/platform          | platform assets text"
  "src/irsdk             | irsdk platform text"
  "src/stream            | stream platform assets text config"
  "src/main              | main irsdk stream platform assets text config bundles"
  "tools/embed           | "
  "tools/sim             | irsdk platform text config"
  "tools/bridge          | irsdk platform config"
  "tools/stream_harness  | main irsdk stream platform assets text")

# Headers private to some files of their layer: header | the files that may include it.
set(HC_PRIVATE_HEADERS
  "platform/host_gtk.h      | src/platform/[^/]*_gtk\\.cpp"
  "platform/host_headless.h | src/platform/host_headless\\.cpp")

# Every first path component that names a layer.
set(HC_LAYER_NAMES assets text platform irsdk stream main bundles)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake needs -DSOURCE_DIR=<tree>")
endif()

function(hc_split_row row out_key out_value)
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} key)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${row}" ${after} -1 value)
  string(STRIP "${key}" key)
  string(STRIP "${value}" value)
  set(${out_key} "${key}" PARENT_SCOPE)
  set(${out_value} "${value}" PARENT_SCOPE)
endfunction()

# The layer an include names, or "" when it names none of ours (a system header).
function(hc_layer_of include out)
  set(layer "")
  if(include STREQUAL "app_config_data.h")
    set(layer config)
  elseif(include MATCHES "^([^/]+)/")
    list(FIND HC_LAYER_NAMES "${CMAKE_MATCH_1}" known)
    if(NOT known EQUAL -1)
      set(layer "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

set(violations "")
foreach(row ${HC_LAYERS})
  hc_split_row("${row}" folder allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp
    ${SOURCE_DIR}/${folder}/*.c)
  foreach(source ${sources})
    get_filename_component(source_dir ${SOURCE_DIR}/${source} DIRECTORY)
    # One list item per line: what CMake would read as list syntax is neutralised first.
    file(READ ${SOURCE_DIR}/${source} text)
    string(REPLACE "\\" "/" text "${text}")
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
        continue()
      endif()
      set(quoted "${CMAKE_MATCH_1}")
      set(include "${CMAKE_MATCH_2}")
      hc_layer_of("${include}" layer)
      set(refused FALSE)
      if(layer STREQUAL "")
        # A quoted bare name is a file beside the including one; anything else in quotes
        # that names no layer is refused.
        if(quoted STREQUAL "\"" AND (include MATCHES "/" OR NOT EXISTS ${source_dir}/${include}))
          set(refused TRUE)
        endif()
      else()
        list(FIND allowed "${layer}" found)
        if(found EQUAL -1)
          set(refused TRUE)
        endif()
      endif()
      foreach(private ${HC_PRIVATE_HEADERS})
        hc_split_row("${private}" header owners)
        if(include STREQUAL header AND NOT source MATCHES "^${owners}$")
          set(refused TRUE)
        endif()
      endforeach()
      if(refused)
        list(APPEND violations "${source}:${number}: ${include}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "includes outside the layers (tests/layers/check_layers.cmake):\n${text}")
endif()
message(STATUS "every include keeps to its layer")
