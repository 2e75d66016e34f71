// Export marker of v2comsZY: the library builds with hidden visibility and
// exports exactly the classes that carry V2COMS_API.
#pragma once

#define V2COMS_API __attribute__((visibility("default")))
