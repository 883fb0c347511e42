# Read by CTest after the discovered tests: the tests that take most of the
# suite's time (the 4 GiB runs, the large files and the block-end table)
# get the label "slow", so that `ctest -LE slow` gives a quick loop while
# editing.
foreach(korvan_test IN LISTS korvan_tests_TESTS)
  if(korvan_test MATCHES "Beyond4GiB|LargerThan4GiB|AtTheBlockEnd|LargeFiles")
    set_tests_properties("${korvan_test}" PROPERTIES LABELS slow)
  endif()
endforeach()
