# The target: 32-bit x86 Linux, built by the host's gcc or clang with -m32 (Debian:
# g++-multilib). The module is a 32-bit shared object, and everything else here (tests,
# tools, benchmarks, fuzz targets) is built for the same target so that it can load the
# real file. The top CMakeLists.txt uses this file when no other toolchain file is given.
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
