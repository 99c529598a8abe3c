# tetrachoric_skipped_suite(NAME LABEL REASON): a test that stands for a
# suite whose tools this machine lacks.  It prints REASON and ends with
# status 77, so that CTest counts the suite as skipped, under its own name
# and label, instead of leaving it out of the summary.
function(tetrachoric_skipped_suite name label reason)
  add_test(NAME ${name} COMMAND sh -c "printf 'skipped: %s\\n' \"$1\"; exit 77" sh "${reason}")
  set_tests_properties(${name} PROPERTIES LABELS ${label} SKIP_RETURN_CODE 77)
  message(STATUS "${name} skipped: ${reason}")
endfunction()
