# Project-wide compile settings, applied through quorvane_settings.
add_library(quorvane_settings INTERFACE)
target_compile_options(quorvane_settings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_link_libraries(quorvane_settings INTERFACE Threads::Threads)
# Every symbol bound at load time: a call bound lazily goes through the dynamic linker, which saves the
# vector registers on the stack, and a secret that a copy has just loaded into them would stay there.
target_link_options(quorvane_settings INTERFACE -Wl,-z,now)
# Asio's own blocks (coroutine frames, handlers, operations) come from the global operator new and go back to
# its operator delete, which wipes them (common/heap_wipe.hpp): by default Asio takes them from aligned_alloc
# and gives them to free, and keeps the last ones freed on each thread for reuse, both out of that rule's
# reach, and a frame holds the texts of its coroutine (a password typed, a token) in place. Set for every
# target alike: the recycling cache's size is part of Asio's thread state.
target_compile_definitions(quorvane_settings INTERFACE BOOST_ASIO_DISABLE_STD_ALIGNED_ALLOC
                                                       BOOST_ASIO_DISABLE_BOOST_ALIGN
                                                       BOOST_ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=0)
option(QUORVANE_WERROR "Treat compiler warnings as errors" OFF)
if(QUORVANE_WERROR)
  target_compile_options(quorvane_settings INTERFACE -Werror)
endif()
if(QUORVANE_SANITIZE)
  target_compile_options(quorvane_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvane_settings INTERFACE -fsanitize=address,undefined)
endif()
if(QUORVANE_THREAD_SANITIZER)
  # GCC notes at every atomic fence of the libraries that ThreadSanitizer does not model fences, and at -O1
  # takes the coroutine frames of Asio for mismatched new and delete: neither is a fault of this code.
  target_compile_options(quorvane_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan
                                                     -Wno-mismatched-new-delete)
  target_link_options(quorvane_settings INTERFACE -fsanitize=thread)
endif()

# quorvane_library(NAME [ROOT NAME] SOURCES... [DEPS targets...])
# A library exposes only its own include root: with ROOT, a folder of the build tree holding one link,
# ROOT → this source folder, so that its headers are included as "ROOT/…" and nothing else of the source
# tree is visible through it. A library sees only the roots of what it links, so an include of a layer
# above it does not build.
# With QUORVANE_SHARED_LIBS the application's libraries are shared objects, so that each of the many test
# programs links them instead of carrying its own copy (a sanitizer build's copies fill gigabytes of disk);
# the tests' own support libraries stay static, as they link GoogleTest's static library.
function(quorvane_library name)
  cmake_parse_arguments(ARG "" "ROOT" "SOURCES;DEPS" ${ARGN})
  set(kind STATIC)
  if(QUORVANE_SHARED_LIBS AND NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  if(ARG_ROOT)
    quorvane_include_root(${name} ${ARG_ROOT} "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  target_link_libraries(${name} PUBLIC quorvane_settings ${ARG_DEPS})
  # A shared library keeps its copies of the shared-pointer templates private, as the program does (see
  # src/CMakeLists.txt): exported, WebKit's libraries would call the sanitizer build's instrumented ones.
  # A library linking the desktop libraries gets the same script through their link options.
  if(kind STREQUAL "SHARED" AND NOT "PkgConfig::DESKTOP" IN_LIST ARG_DEPS)
    target_link_options(${name} PRIVATE "-Wl,--version-script=${PROJECT_SOURCE_DIR}/src/program_symbols.map")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/src/program_symbols.map")
  endif()
endfunction()

# quorvane_include_root(TARGET NAME FOLDER): FOLDER's headers reach TARGET's users as "NAME/…".
function(quorvane_include_root target name folder)
  set(root "${PROJECT_BINARY_DIR}/include_roots/${target}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${folder}" "${root}/${name}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
