// <windows.h> as this folder includes it: Windows 10 (1607 and later) for per-monitor
// density and its metrics, without min/max macros or the rarely used parts.
#pragma once

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
