# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads,
# so std::thread and std::mutex work).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# No interprocedural register allocation, as in the toolkit: the linker keeps
# one copy of each inline function the program shares with the toolkit (Qt's
# std::mt19937 and the program's, say), so no caller may count on the
# registers its own copy leaves alone.
set(CMAKE_C_FLAGS_INIT "-fno-ipa-ra")
set(CMAKE_CXX_FLAGS_INIT "-fno-ipa-ra")

# The Windows toolkit (Qt, OpenSSL, libcurl, libzip, GoogleTest built for
# Windows; scripts/windows-sdk.sh makes or unpacks it). Libraries and CMake
# packages come from it and from mingw only, never from the host.
if(NOT TESSAL_WIN64_SDK_PREFIX)
  if(DEFINED ENV{TESSAL_WIN64_SDK_PREFIX})
    set(TESSAL_WIN64_SDK_PREFIX "$ENV{TESSAL_WIN64_SDK_PREFIX}")
  else()
    set(TESSAL_WIN64_SDK_PREFIX "$ENV{HOME}/.cache/tessalhub/win64-sdk")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSAL_WIN64_SDK_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${TESSAL_WIN64_SDK_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
