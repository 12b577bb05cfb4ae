# What the Windows builds (32-bit and 64-bit) target: Windows XP SP3 and later.
# The headers declare only what Windows XP has, so a call of anything newer does not
# compile; such a function is loaded by name at run time, with a fallback.
add_compile_definitions(_WIN32_WINNT=0x0501 WINVER=0x0501)

# What the toolchain's own runtime would import from newer Windows, defined by the
# project instead (src/platform/win32/runtime): GetTickCount64 (Windows Vista), which
# the static winpthread library calls for its timed waits. One object, added to every
# program and library of the build by vuq_add_windows_runtime() at the end of the
# top-level list, where every target exists; an object given to the linker comes
# before every library, so its definitions are the ones taken.
add_library(vuq_win32_runtime OBJECT ${PROJECT_SOURCE_DIR}/src/platform/win32/runtime/GetTickCount64.cpp)
target_include_directories(vuq_win32_runtime PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vuq_win32_runtime PRIVATE vuq_warnings)

# vuq_add_windows_runtime([DIR]): the runtime object in every executable and shared
# library defined in DIR (the top level by default) and the folders below it.
function(vuq_add_windows_runtime)
  set(DIR ${PROJECT_SOURCE_DIR})
  if(ARGC GREATER 0)
    set(DIR ${ARGV0})
  endif()
  get_property(TARGETS DIRECTORY ${DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(TARGET ${TARGETS})
    get_target_property(TYPE ${TARGET} TYPE)
    if(TYPE STREQUAL "EXECUTABLE" OR TYPE STREQUAL "SHARED_LIBRARY" OR TYPE STREQUAL "MODULE_LIBRARY")
      target_sources(${TARGET} PRIVATE $<TARGET_OBJECTS:vuq_win32_runtime>)
    endif()
  endforeach()
  get_property(SUBDIRS DIRECTORY ${DIR} PROPERTY SUBDIRECTORIES)
  foreach(SUBDIR ${SUBDIRS})
    vuq_add_windows_runtime(${SUBDIR})
  endforeach()
endfunction()
