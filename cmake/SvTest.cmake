# sv_add_test(<name>
#   SOURCES <files...>      test sources (GoogleTest; main comes from GTest::gtest_main
#                           unless NO_MAIN is given)
#   [DEPS <targets...>]     libraries under test and fixtures
#   [LABELS <labels...>]    ctest labels: unit (default), e2e, gui, gl
#   [ENVIRONMENT <k=v>]     one environment variable of every test case
#   [NO_MAIN])              the sources bring their own main()
#
# Declares one test executable; every GoogleTest case becomes a ctest test.
function(sv_add_test name)
  cmake_parse_arguments(ARG "NO_MAIN" "" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  # Tests that read committed files of the tree find them under SV_SOURCE_DIR.
  target_compile_definitions(${name} PRIVATE SV_SOURCE_DIR="${SV_ROOT_DIR}")
  # gtest_discover_tests splits a property value at every ';' however it is escaped, so
  # ENVIRONMENT can carry one variable only.
  list(LENGTH ARG_ENVIRONMENT _env_count)
  if(_env_count GREATER 1)
    message(FATAL_ERROR "sv_add_test(${name}): ENVIRONMENT takes one variable")
  endif()
  set(_env_property)
  if(ARG_ENVIRONMENT)
    set(_env_property ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${ARG_LABELS}" ${_env_property})
endfunction()

# sv_add_tests_in_folder(DEPS <targets...> [ENVIRONMENT <k=v>])
#
# Every <unit>_test.cpp of the calling folder becomes one test executable. The name
# chooses the label: *_e2e_test.cpp are end-to-end runs (label e2e), *_gl_test.cpp need an
# OpenGL context on an X display (label gl), *_gui_test.cpp drive Qt widgets (label gui);
# every other file is a unit test.
function(sv_add_tests_in_folder)
  cmake_parse_arguments(ARG "" "" "DEPS;ENVIRONMENT" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(_src IN LISTS _tests)
    get_filename_component(_stem ${_src} NAME_WE)
    set(_label unit)
    set(_env ${ARG_ENVIRONMENT})
    if(_stem MATCHES "_e2e_test$")
      set(_label e2e)
    elseif(_stem MATCHES "_gl_test$")
      set(_label gl)
      list(APPEND _env QT_QPA_PLATFORM=xcb)
    elseif(_stem MATCHES "_gui_test$")
      set(_label gui)
      list(APPEND _env QT_QPA_PLATFORM=offscreen)
    endif()
    sv_add_test(${_stem} SOURCES ${_src} DEPS ${ARG_DEPS} LABELS ${_label} ENVIRONMENT ${_env})
  endforeach()
endfunction()
