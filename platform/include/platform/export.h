// Visibility of the platform layer's symbols. They live inside the utility
// library (libv2utilZY.so, v2utilZY.dll) and are visible to v2comsZY and
// the tests, but no installed header names them.
#pragma once

#if defined(_WIN32)
#if defined(V2PLATFORM_BUILDING) || defined(V2UTIL_BUILDING)
#define V2PLATFORM_API __declspec(dllexport)
#else
#define V2PLATFORM_API __declspec(dllimport)
#endif
#else
#define V2PLATFORM_API __attribute__((visibility("default")))
#endif
