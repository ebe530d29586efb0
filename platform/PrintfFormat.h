// Which printf the compiler checks format strings against.
//
// GCC and Clang check a printf-like function's format against the C library's printf. A build
// whose C library printf differs names the archetype to check against instead: the Windows
// cross build formats with MinGW's C99 printf (%zu, %lld) and checks against gnu_printf, where
// the plain archetype would mean the old Microsoft one.
#pragma once

#ifndef OSTREL_PRINTF_ARCHETYPE
#define OSTREL_PRINTF_ARCHETYPE printf
#endif
