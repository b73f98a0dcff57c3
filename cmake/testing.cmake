# The tests' helpers: GoogleTest built with the cross compiler, the Wine
# prefix every test runs in, and engrave_add_test.
# Debian's googletest source, built with the cross compiler.
set(ENGRAVE_GTEST_SOURCE /usr/src/googletest CACHE PATH "googletest source tree")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${ENGRAVE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The test prefix boots and its Wine server starts once, before the first test
# that runs under Wine, and ends after the last; such tests require "wine_prefix".
add_test(NAME wine_prefix_up
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wine-prefix.sh up ${ENGRAVE_WINEPREFIX} ${PROJECT_SOURCE_DIR})
add_test(NAME wine_prefix_down
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wine-prefix.sh down ${ENGRAVE_WINEPREFIX} ${PROJECT_SOURCE_DIR})
set_tests_properties(wine_prefix_up PROPERTIES FIXTURES_SETUP wine_prefix)
set_tests_properties(wine_prefix_down PROPERTIES FIXTURES_CLEANUP wine_prefix)

# engrave_add_test(NAME SOURCES... [LIBS ...] [LOCALES ...] [LABELS ...] [LOCKS ...])
# Builds a test program and registers it with CTest, once per locale asked for.
# Tests labelled "window" share one X display and real input, so they never run
# at the same time; LOCKS names further resources (such as "registry") that
# tests must not share at once. Label the long ones "slow" (ctest -LE slow skips them).
function(engrave_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LOCALES;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE gtest gtest_main ${T_LIBS})
  if(NOT T_LOCALES)
    set(T_LOCALES C)
  endif()
  foreach(loc ${T_LOCALES})
    if(loc STREQUAL "C")
      set(tname ${name})
      set(env "LC_ALL=C.UTF-8")
    else()
      string(REGEX REPLACE "[._-].*" "" short ${loc})
      set(tname ${name}.${short})
      set(env "LC_ALL=${loc}")
    endif()
    add_test(NAME ${tname} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${tname} PROPERTIES ENVIRONMENT "${env}" FIXTURES_REQUIRED wine_prefix)
    set(locks ${T_LOCKS})
    if(T_LABELS)
      set_tests_properties(${tname} PROPERTIES LABELS "${T_LABELS}")
      if("window" IN_LIST T_LABELS)
        list(APPEND locks desktop)
      endif()
    endif()
    if(locks)
      set_tests_properties(${tname} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  endforeach()
endfunction()
