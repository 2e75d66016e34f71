// Export marker of v2comsZY: the library builds with hidden visibility and
// exports exactly the classes that carry V2COMS_API (on Windows, callers
// import them from v2comsZY.dll).
#pragma once

#if defined(_WIN32)
#if defined(V2COMS_BUILDING)
#define V2COMS_API __declspec(dllexport)
#else
#define V2COMS_API __declspec(dllimport)
#endif
#else
#define V2COMS_API __attribute__((visibility("default")))
#endif
