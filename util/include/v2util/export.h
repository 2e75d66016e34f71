// Export marker of v2utilZY: the library builds with hidden visibility and
// exports exactly the classes and functions that carry V2UTIL_API.
#pragma once

#define V2UTIL_API __attribute__((visibility("default")))
