# Build for x86_64 Linux with musl libc on an x86_64 Debian host (musl-tools,
# musl-dev).  C is compiled and everything is linked by musl-gcc.  C++ is
# compiled by the host's g++ against musl's headers and gcc's own, without
# any C++ standard library: the engine and librova include no C++ standard
# header and link no C++ runtime, and test programs that need one are not
# built.  The programs run on the host through musl's dynamic loader.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ROVA_MUSL_INCLUDE /usr/include/x86_64-linux-musl)
execute_process(COMMAND g++ -print-file-name=include
  OUTPUT_VARIABLE ROVA_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_CXX_FLAGS_INIT
  "-nostdinc -nostdinc++ -isystem ${ROVA_MUSL_INCLUDE} -isystem ${ROVA_GCC_INCLUDE}")
# Whatever C++ objects go into is linked as C, against musl's C library.
set(CMAKE_CXX_LINK_EXECUTABLE
  "musl-gcc <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

set(CMAKE_FIND_ROOT_PATH /usr/lib/x86_64-linux-musl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
