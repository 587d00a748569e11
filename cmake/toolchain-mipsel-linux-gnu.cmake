# Cross build for 32-bit little-endian MIPS Linux with Debian's
# mipsel-linux-gnu toolchain (gcc-mipsel-linux-gnu, g++-mipsel-linux-gnu,
# libc6-dev-mipsel-cross).  Test programs run under qemu-user with the
# cross sysroot as the loader prefix.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(ROVA_CROSS_TRIPLE mipsel-linux-gnu)
set(ROVA_CROSS_SYSROOT /usr/${ROVA_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${ROVA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ROVA_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH ${ROVA_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mipsel;-L;${ROVA_CROSS_SYSROOT})
