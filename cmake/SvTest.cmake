# sv_add_test(<name>
#   SOURCES <files...>      test sources (GoogleTest; main comes from GTest::gtest_main
#                           unless NO_MAIN is given)
#   [DEPS <targets...>]     libraries under test and fixtures
#   [LABELS <labels...>]    ctest labels: unit (default), e2e, gui, gl
#   [ENVIRONMENT <k=v>]     one environment variable of every test case
#   [SANITIZER_CASES <f>]   GoogleTest filter of the cases that also carry the label
#                           sanitizer: the end-to-end runs the sanitizer build runs
#   [NO_MAIN])              the sources bring their own main()
#
# Declares one test executable; every GoogleTest case becomes a ctest test.
function(sv_add_test name)
  cmake_parse_arguments(ARG "NO_MAIN" "SANITIZER_CASES" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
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
  # The cases of SANITIZER_CASES are discovered apart from the others; a script that ctest
  # reads after the discovered list gives them the label sanitizer beside their own (the
  # discovery itself cannot set a property to a list, see above).
  set(_filter)
  if(ARG_SANITIZER_CASES)
    if(CMAKE_VERSION VERSION_LESS 3.22)
      message(FATAL_ERROR "sv_add_test(${name}): SANITIZER_CASES needs CMake 3.22 (TEST_FILTER)")
    endif()
    set(_filter TEST_FILTER "-${ARG_SANITIZER_CASES}")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      NO_PRETTY_VALUES
      TEST_FILTER "${ARG_SANITIZER_CASES}"
      TEST_LIST ${name}_SANITIZER_TESTS
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS "${ARG_LABELS}" ${_env_property})
    set(_labels_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_sanitizer_labels.cmake")
    file(WRITE "${_labels_script}"
         "foreach(_case IN LISTS ${name}_SANITIZER_TESTS)\n"
         "  set_tests_properties(\"\${_case}\" PROPERTIES LABELS \"${ARG_LABELS};sanitizer\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_labels_script}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    ${_filter}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${ARG_LABELS}" ${_env_property})
endfunction()

# sv_add_tests_in_folder(DEPS <targets...> [ENVIRONMENT <k=v>]
#                        [SANITIZER_CASES <unit>_test <filter>])
#
# Every <unit>_test.cpp of the calling folder becomes one test executable. The name
# chooses the label: *_e2e_test.cpp are end-to-end runs (label e2e), *_gl_test.cpp need an
# OpenGL context on an X display (label gl), *_gui_test.cpp drive Qt widgets (label gui);
# every other file is a unit test. SANITIZER_CASES gives one executable's cases that also
# carry the label sanitizer (see sv_add_test).
function(sv_add_tests_in_folder)
  cmake_parse_arguments(ARG "" "" "DEPS;ENVIRONMENT;SANITIZER_CASES" ${ARGN})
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
    set(_sanitizer)
    if(ARG_SANITIZER_CASES)
      list(GET ARG_SANITIZER_CASES 0 _sanitizer_stem)
      if(_stem STREQUAL _sanitizer_stem)
        list(GET ARG_SANITIZER_CASES 1 _sanitizer_filter)
        set(_sanitizer SANITIZER_CASES ${_sanitizer_filter})
      endif()
    endif()
    sv_add_test(${_stem} SOURCES ${_src} DEPS ${ARG_DEPS} LABELS ${_label} ENVIRONMENT ${_env}
                ${_sanitizer})
  endforeach()
endfunction()
