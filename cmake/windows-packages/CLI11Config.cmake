# CLI11 (header-only) from the build host for the Windows cross build.
include(${CMAKE_CURRENT_LIST_DIR}/HeaderOnly.cmake)
ostrel_host_headers(CLI11::CLI11 CLI)
set(CLI11_FOUND TRUE)
