# nlohmann/json (header-only) from the build host for the Windows cross build.
include(${CMAKE_CURRENT_LIST_DIR}/HeaderOnly.cmake)
ostrel_host_headers(nlohmann_json::nlohmann_json nlohmann)
set(nlohmann_json_FOUND TRUE)
set(nlohmann_json_VERSION 3.11.2)
