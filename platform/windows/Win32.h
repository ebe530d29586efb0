// The one way the Windows files of the platform layer include the system headers, in the order
// they need: Winsock 2 before windows.h (which would otherwise bring the old Winsock 1), the
// headers that build on windows.h after it, no min/max macros, and Windows 7 as the oldest
// system the calls must exist on. Private to platform/windows.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format off: these need windows.h first
#include <iphlpapi.h>
#include <mmsystem.h>
#include <mstcpip.h>
#include <shlwapi.h>
// clang-format on
