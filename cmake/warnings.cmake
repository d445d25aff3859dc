# Project-wide compile settings, applied through quorvane_settings.
add_library(quorvane_settings INTERFACE)
target_compile_options(quorvane_settings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_link_libraries(quorvane_settings INTERFACE Threads::Threads)
if(QUORVANE_SANITIZE)
  target_compile_options(quorvane_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvane_settings INTERFACE -fsanitize=address,undefined)
endif()
if(QUORVANE_THREAD_SANITIZER)
  target_compile_options(quorvane_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quorvane_settings INTERFACE -fsanitize=thread)
endif()

# quorvane_library(NAME SOURCES... [DEPS targets...])
function(quorvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # Core modules are included as "json/…", "sync/…"; the bridge's and the application's own headers
  # by their folder ("lib.hpp" stands in both, so code outside them writes "src/lib.hpp").
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/client/core/src" "${PROJECT_SOURCE_DIR}/client/bridge/src" "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC quorvane_settings ${ARG_DEPS})
endfunction()
