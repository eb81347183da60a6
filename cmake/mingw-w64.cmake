# Cross-building for 64-bit Windows with Debian's mingw-w64 (gcc-mingw-w64-x86-64,
# g++-mingw-w64-x86-64): the programs that run under Wine (tools/windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HC_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HC_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${HC_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${HC_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${HC_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
