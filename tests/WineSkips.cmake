# The test cases that cannot pass under wine, each with the reason. They
# are left out of the case lists, and each shows in ctest as a skipped
# test "Wine.Skipped.<case>" whose output is the reason.
set(V2_WINE_SKIP_REASONS)

set(V2_EMULATOR_SKIPS)
foreach(entry IN LISTS V2_WINE_SKIP_REASONS)
  string(FIND "${entry}" "=" at)
  string(SUBSTRING "${entry}" 0 ${at} name)
  math(EXPR reasonAt "${at} + 1")
  string(SUBSTRING "${entry}" ${reasonAt} -1 reason)
  list(APPEND V2_EMULATOR_SKIPS ${name})
  add_test(NAME Wine.Skipped.${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped under wine: ${reason}")
  set_tests_properties(Wine.Skipped.${name} PROPERTIES LABELS unit SKIP_REGULAR_EXPRESSION "skipped under wine")
endforeach()
