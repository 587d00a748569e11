# rova_python_test(NAME COMMAND...): a test that loads librova into the
# build machine's Python.  A cross build cannot, so there the test only
# reports its skip.  A library built with AddressSanitizer loads into an
# uninstrumented Python only with the sanitizer runtime preloaded; the
# interpreter's own allocations are not the library's leaks.
#
# With ROVA_REQUIRE_PYTHON_TESTS (scripts/test.sh's host stage), a test that
# would skip for want of pytest, pip or a module of the interpreter fails
# instead, and so does a pytest case that skips.
option(ROVA_REQUIRE_PYTHON_TESTS "Fail the Python tests that would skip on this build machine" OFF)

function(rova_python_test name)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo
      "skipped: the build machine's Python cannot load a librova built for another target (processor or C library)")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: ")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "(^|\n)skipped: ")
  set(environment)
  if(ROVA_REQUIRE_PYTHON_TESTS)
    list(APPEND environment "ROVA_REQUIRE_PYTHON_TESTS=1")
  endif()
  string(FIND "${CMAKE_C_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}" "-fsanitize=address" asan_build)
  if(NOT asan_build EQUAL -1)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND environment "LD_PRELOAD=${asan_runtime}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  if(environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()
