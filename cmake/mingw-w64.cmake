# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the posix-thread compilers, which
# have std::thread and std::mutex). Everything links statically, so the programs and DLLs import
# only system DLLs. Test programs run under Wine through the emulator wrapper, with a Wine
# prefix inside the build tree (tools/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OSTREL_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${OSTREL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSTREL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${OSTREL_MINGW}-windres)

# Libraries, headers and packages come from the MinGW sysroot only; programs from the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${OSTREL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The header-only packages of the build host (CLI11, nlohmann/json) without the rest of
# /usr/include, which belongs to the Linux C library.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/windows-packages CACHE PATH "")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/windows-packages CACHE PATH "")

# MinGW's printf is the C99 one (%zu, %lld): format checks go against gnu_printf.
# The C library's thread-safe POSIX functions (localtime_r) are asked for by name.
set(CMAKE_C_FLAGS_INIT "-DOSTREL_PRINTF_ARCHETYPE=gnu_printf -D_POSIX_THREAD_SAFE_FUNCTIONS")
set(CMAKE_CXX_FLAGS_INIT "-DOSTREL_PRINTF_ARCHETYPE=gnu_printf -D_POSIX_THREAD_SAFE_FUNCTIONS")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)

# wxWidgets for Windows: the static wxMSW that tools/build-wxmsw.sh builds from Debian's source
# of the wxWidgets the Linux build uses, in a cache folder keyed by that version.
if(NOT wxWidgets_CONFIG_EXECUTABLE)
  if(DEFINED ENV{OSTREL_WXMSW_PREFIX})
    set(ostrel_wxmsw_prefix $ENV{OSTREL_WXMSW_PREFIX})
  else()
    execute_process(COMMAND dpkg-query -W -f=${Version} libwxgtk3.2-dev
      OUTPUT_VARIABLE ostrel_wx_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(ostrel_wxmsw_prefix /var/cache/ostrel/wxmsw-${ostrel_wx_version})
  endif()
  set(wxWidgets_CONFIG_EXECUTABLE ${ostrel_wxmsw_prefix}/bin/wx-config CACHE FILEPATH "")
endif()
# Its libraries are searched for where they are, beside the MinGW sysroot.
get_filename_component(ostrel_wxmsw_root ${wxWidgets_CONFIG_EXECUTABLE} DIRECTORY)
get_filename_component(ostrel_wxmsw_root ${ostrel_wxmsw_root} DIRECTORY)
list(APPEND CMAKE_FIND_ROOT_PATH ${ostrel_wxmsw_root})
