// The test process's id, for names and addresses that must differ between
// test processes running side by side: each backend's
// tests/common/<backend>/process_id.cpp.
#pragma once

namespace test_support {

unsigned ProcessId();

}  // namespace test_support
