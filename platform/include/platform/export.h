// Visibility of the platform layer's symbols. They live inside
// libv2utilZY.so and are visible to v2comsZY and the tests, but no
// installed header names them.
#pragma once

#define V2PLATFORM_API __attribute__((visibility("default")))
