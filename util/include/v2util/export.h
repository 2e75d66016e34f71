// Export marker of v2utilZY: the library builds with hidden visibility and
// exports exactly the classes and functions that carry V2UTIL_API (on
// Windows, callers import them from v2utilZY.dll).
#pragma once

#if defined(_WIN32)
#if defined(V2UTIL_BUILDING) || defined(V2PLATFORM_BUILDING)
#define V2UTIL_API __declspec(dllexport)
#else
#define V2UTIL_API __declspec(dllimport)
#endif
#else
#define V2UTIL_API __attribute__((visibility("default")))
#endif
