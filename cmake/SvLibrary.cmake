# sv_add_library(<name>
#   SOURCES <files...>          sources of the library (headers may be listed too)
#   [PUBLIC_DEPS <targets...>]  dependencies that are part of the library's interface
#   [PRIVATE_DEPS <targets...>] dependencies used only inside it
#   [INCLUDE_DIRS <dirs...>]    further public include folders)
#
# Declares one static library of the project. The folder of the calling CMakeLists.txt is
# its public include folder, so users include its headers by file name.
function(sv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS;INCLUDE_DIRS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_INCLUDE_DIRS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
