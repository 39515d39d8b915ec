#pragma once
// The few Win32 handle types that portable interfaces pass along. On the target they are the
// real ones; in the native configuration they are opaque pointers of the same names.

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
struct HWND__;
struct HINSTANCE__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
typedef void* HANDLE;
#endif
