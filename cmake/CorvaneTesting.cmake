# corvane_add_qtest(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>] [ENV <k=v>...])
# One QtTest executable registered with ctest. Widgets run on the offscreen
# platform so that the tests need no display; the caller never has to set it.
# corvane keeps a feed memory under XDG_CACHE_HOME: a test's own folder in the
# build tree keeps the user's ~/.cache out of every test (TempWorkDir points
# it at a fresh folder of its own for each test that runs the programs).
# The tests talk to servers on 127.0.0.1, which a proxy of the machine running
# them would not reach: its variables go, and no_proxy=* keeps the desktop's
# settings out too (curl and corvane alike). The proxy tests set their own.
set(corvaneTestsWithoutProxy
  "http_proxy=unset:;https_proxy=unset:;HTTPS_PROXY=unset:;all_proxy=unset:;ALL_PROXY=unset:;NO_PROXY=unset:;no_proxy=set:*")

function(corvane_add_qtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  # a test folder's own fixtures
  corvane_expose_headers(${name} PRIVATE)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/tests/cache-home/${name};CORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};CORVANE_BIN_DIR=${CMAKE_BINARY_DIR}/bin;${ARG_ENV}"
    ENVIRONMENT_MODIFICATION "${corvaneTestsWithoutProxy}")
endfunction()
