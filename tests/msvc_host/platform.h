/*
 * Declares by hand the Win32 and msvcrt interface the program calls, so it needs no system headers
 * beyond the compiler's own three. Sizes, member order and calling conventions have to match the
 * binary interface of the DLLs, because the compiler has nothing to check them against. The widths
 * are those of 32-bit Windows: WPARAM and LPARAM are four bytes here, as wide as a pointer there.
 * The structures and constants feed the imported functions below them, and two templates at the
 * end put bounded, terminated text into fixed arrays.
 */
#pragma once
// What this program calls of Win32 and of msvcrt.dll, declared here: code of clang's MSVC target
// finds no system headers, and a player built with a static runtime brings nothing but the
// system's DLLs either. Every declaration is noexcept, so that the compiler emits no terminate
// handling for calls into C code.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

typedef void* HANDLE;
typedef struct module_tag* HMODULE;
typedef struct window_tag* HWND;
typedef int BOOL;
typedef unsigned long DWORD;
typedef unsigned int UINT;
typedef unsigned int WPARAM;
typedef long LPARAM;
typedef long LRESULT;
// The convention is part of the type: a __stdcall function pops its own arguments on 32-bit x86,
// so a callback built as __cdecl would leave the stack unbalanced when the system calls it.
typedef LRESULT(__stdcall* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef DWORD(__stdcall* THREAD_START)(void*);

// cb has to hold the size of the structure before CreateProcessW reads it, and the rest is best
// zeroed first. The three handles at the end count only when dwFlags contains
// STARTF_USESTDHANDLES, and they must be inheritable for the child to use them.
struct STARTUPINFOW {
  DWORD cb;
  wchar_t *lpReserved, *lpDesktop, *lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
  uint16_t wShowWindow, cbReserved2;
  uint8_t* lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};
// Filled by CreateProcessW on success. Both handles then belong to the caller, and each needs its
// own CloseHandle; closing them does not end the process.
struct PROCESS_INFORMATION {
  HANDLE hProcess, hThread;
  DWORD dwProcessId, dwThreadId;
};
// A nonzero bInheritHandle makes the created object's handle inheritable, which is how a pipe end
// can reach a child started with inherit_handles set.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};
struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra, cbWndExtra;
  HMODULE hInstance;
  HANDLE hIcon, hCursor, hbrBackground;
  const wchar_t *lpszMenuName, *lpszClassName;
};
struct INITCOMMONCONTROLSEX {
  DWORD dwSize, dwICC;
};

enum : DWORD {
  // The cast turns -11 into 4294967285, the unsigned value GetStdHandle expects; without it the
  // narrowing would not compile in an enum whose type is DWORD.
  STD_OUTPUT_HANDLE = static_cast<DWORD>(-11),
  STARTF_USESTDHANDLES = 0x100,
  WAIT_OBJECT_0 = 0,
  WAIT_TIMEOUT = 258,
  // Counts the terminating null, so a path in a buffer of this size has at most 259 characters.
  MAX_PATH_CHARS = 260,
  ICC_BAR_CLASSES = 0x4,
  PAGE_READWRITE = 0x4,
};
enum : UINT {
  WM_COMMAND = 0x111,
  WM_HSCROLL = 0x114,
  WM_ENTERIDLE = 0x121,
  WM_USER = 0x400,
  // Messages from WM_USER up mean something different to each window class, so this number asks
  // for a position only when it is sent to a trackbar.
  TBM_GETPOS = WM_USER,
  TBM_SETPOS = WM_USER + 5,
  TB_THUMBPOSITION = 4,
  MSGF_DIALOGBOX = 0,
};

#define WINAPI_IMPORT extern "C" __declspec(dllimport)

// kernel32.dll
WINAPI_IMPORT HMODULE __stdcall LoadLibraryW(const wchar_t* name) noexcept;
WINAPI_IMPORT HMODULE __stdcall LoadLibraryExW(const wchar_t* name, HANDLE reserved, DWORD flags) noexcept;
WINAPI_IMPORT BOOL __stdcall FreeLibrary(HMODULE module) noexcept;
// Returned as void* rather than a function pointer, so the caller's cast alone decides signature
// and convention; null means the name was not found.
WINAPI_IMPORT void* __stdcall GetProcAddress(HMODULE module, const char* name) noexcept;
WINAPI_IMPORT HMODULE __stdcall GetModuleHandleW(const wchar_t* name) noexcept;
// A result equal to size means the path was cut short, so success is a result above 0 and below
// size.
WINAPI_IMPORT DWORD __stdcall GetModuleFileNameW(HMODULE module, wchar_t* path, DWORD size) noexcept;
WINAPI_IMPORT DWORD __stdcall GetLastError() noexcept;
WINAPI_IMPORT void __stdcall SetLastError(DWORD code) noexcept;
WINAPI_IMPORT BOOL __stdcall VirtualProtect(void* address, size_t size, DWORD protection, DWORD* old) noexcept;
WINAPI_IMPORT BOOL __stdcall CopyFileW(const wchar_t* from, const wchar_t* to, BOOL fail_if_exists) noexcept;
WINAPI_IMPORT BOOL __stdcall CreateDirectoryW(const wchar_t* path, SECURITY_ATTRIBUTES* security) noexcept;
WINAPI_IMPORT BOOL __stdcall RemoveDirectoryW(const wchar_t* path) noexcept;
WINAPI_IMPORT BOOL __stdcall DeleteFileW(const wchar_t* path) noexcept;
WINAPI_IMPORT DWORD __stdcall GetCurrentDirectoryW(DWORD size, wchar_t* path) noexcept;
// Returns 0 when nothing is found. A result larger than size is the room needed, and the buffer
// then holds no usable path.
WINAPI_IMPORT DWORD __stdcall SearchPathW(const wchar_t* path, const wchar_t* file, const wchar_t* extension,
                                          DWORD size, wchar_t* found, wchar_t** file_part) noexcept;
WINAPI_IMPORT DWORD __stdcall GetCurrentProcessId() noexcept;
WINAPI_IMPORT HANDLE __stdcall GetStdHandle(DWORD which) noexcept;
WINAPI_IMPORT BOOL __stdcall WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written,
                                       void* overlapped) noexcept;
// Reading a pipe ends with a failure only once every write handle is closed, so a parent that
// keeps its own copy of the write end would wait forever.
WINAPI_IMPORT BOOL __stdcall ReadFile(HANDLE file, void* data, DWORD size, DWORD* read, void* overlapped) noexcept;
WINAPI_IMPORT BOOL __stdcall CreatePipe(HANDLE* read_end, HANDLE* write_end, SECURITY_ATTRIBUTES* security,
                                        DWORD size) noexcept;
WINAPI_IMPORT __declspec(noreturn) void __stdcall ExitProcess(UINT code) noexcept;
WINAPI_IMPORT const wchar_t* __stdcall GetCommandLineW() noexcept;
// command_line is not const because the call may write into it: pass a writable buffer, never a
// literal.
WINAPI_IMPORT BOOL __stdcall CreateProcessW(const wchar_t* application, wchar_t* command_line,
                                            SECURITY_ATTRIBUTES* process_security,
                                            SECURITY_ATTRIBUTES* thread_security, BOOL inherit_handles,
                                            DWORD flags, void* environment, const wchar_t* directory,
                                            STARTUPINFOW* startup, PROCESS_INFORMATION* process) noexcept;
WINAPI_IMPORT DWORD __stdcall WaitForSingleObject(HANDLE object, DWORD timeout_ms) noexcept;
WINAPI_IMPORT __declspec(noreturn) void __stdcall ExitThread(DWORD code) noexcept;
WINAPI_IMPORT BOOL __stdcall GetExitCodeThread(HANDLE thread, DWORD* code) noexcept;
WINAPI_IMPORT BOOL __stdcall GetExitCodeProcess(HANDLE process, DWORD* code) noexcept;
WINAPI_IMPORT BOOL __stdcall TerminateProcess(HANDLE process, UINT code) noexcept;
WINAPI_IMPORT BOOL __stdcall CloseHandle(HANDLE object) noexcept;
WINAPI_IMPORT HANDLE __stdcall CreateThread(SECURITY_ATTRIBUTES* security, size_t stack, THREAD_START start,
                                            void* parameter, DWORD flags, DWORD* id) noexcept;
WINAPI_IMPORT HANDLE __stdcall CreateEventW(SECURITY_ATTRIBUTES* security, BOOL manual_reset, BOOL initial,
                                            const wchar_t* name) noexcept;
WINAPI_IMPORT BOOL __stdcall SetEvent(HANDLE event) noexcept;
// Wraps to 0 after about 49.7 days; the unsigned difference of two readings stays right across one
// wrap.
WINAPI_IMPORT DWORD __stdcall GetTickCount() noexcept;

// user32.dll
WINAPI_IMPORT uint16_t __stdcall RegisterClassW(const WNDCLASSW* window_class) noexcept;
WINAPI_IMPORT HWND __stdcall CreateWindowExW(DWORD ex_style, const wchar_t* class_name, const wchar_t* title,
                                             DWORD style, int x, int y, int width, int height, HWND parent,
                                             HANDLE menu, HMODULE instance, void* parameter) noexcept;
WINAPI_IMPORT LRESULT __stdcall DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
WINAPI_IMPORT BOOL __stdcall IsWindow(HWND window) noexcept;
WINAPI_IMPORT HWND __stdcall GetDlgItem(HWND dialog, int id) noexcept;
// A return of 0 means failure or timeout, and the window's own answer arrives through result,
// which should be read only after a nonzero return.
WINAPI_IMPORT LRESULT __stdcall SendMessageTimeoutW(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                     UINT flags, UINT timeout_ms, DWORD* result) noexcept;

// msvcrt.dll
extern "C" {
void* __cdecl memcpy(void* to, const void* from, size_t size) noexcept;
void* __cdecl memset(void* to, int value, size_t size) noexcept;
int __cdecl memcmp(const void* a, const void* b, size_t size) noexcept;
size_t __cdecl strlen(const char* text) noexcept;
int __cdecl strcmp(const char* a, const char* b) noexcept;
size_t __cdecl wcslen(const wchar_t* text) noexcept;
int __cdecl _wcsicmp(const wchar_t* a, const wchar_t* b) noexcept;
int __cdecl _vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) noexcept;
int __cdecl _snprintf(char* buffer, size_t size, const char* format, ...) noexcept;
int __cdecl _snwprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...) noexcept;
}

// Bounded text helpers over fixed buffers (the program has no string class).
template <size_t N>
void copy_text(char (&to)[N], const char* from) noexcept {
  // The msvcrt function writes no terminator when the text fills the count, so the last element is
  // set by hand. With N = 4, "abcdef" gives "abc" from a count of 3, then the null at index 3;
  // shorter text is terminated by the call itself.
  _snprintf(to, N - 1, "%s", from);
  to[N - 1] = 0;
}
template <size_t N>
void copy_text(wchar_t (&to)[N], const wchar_t* from) noexcept {
  // %ls means a wide string in both the narrow and the wide functions, whereas the meaning of a
  // plain %s depends on the function.
  _snwprintf(to, N - 1, L"%ls", from);
  to[N - 1] = 0;
}
