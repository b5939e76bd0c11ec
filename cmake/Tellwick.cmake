# Shared helpers for every Tellwick target.

set(TELLWICK_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
set(TELLWICK_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

# Applies the project's language level, warnings and (optionally) sanitizers to one of our targets.
function(tellwick_configure target)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_compile_features(${target} INTERFACE cxx_std_20)
  else()
    target_compile_features(${target} PUBLIC cxx_std_20)
  endif()
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${target} PRIVATE ${TELLWICK_WARNINGS} -finput-charset=UTF-8)
  endif()
  if(TELLWICK_SANITIZE)
    if(_type STREQUAL "INTERFACE_LIBRARY")
      target_link_options(${target} INTERFACE ${TELLWICK_SANITIZER_FLAGS})
    else()
      target_compile_options(${target} PRIVATE ${TELLWICK_SANITIZER_FLAGS})
      target_link_options(${target} PUBLIC ${TELLWICK_SANITIZER_FLAGS})
    endif()
  endif()
endfunction()

# tellwick_library(<name> [DEPS ...]): a static library from every .cpp in the calling folder
# whose name does not match EXCLUDE (a regex), with the folder on the include path as <subsystem>/<file>.h.
function(tellwick_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE;GLOB" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_GLOB)
    set(ARG_GLOB "*.cpp")
  endif()
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_GLOB})
  if(ARG_EXCLUDE)
    list(FILTER _sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  tellwick_configure(${name})
endfunction()

# tellwick_test(<name> LABEL unit|desktop SOURCES ... DEPS ...): a GoogleTest executable whose cases
# CTest discovers one by one. Desktop tests run inside a private X11/D-Bus/PulseAudio/keyring session.
function(tellwick_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # Tests include shared helpers as "support/...".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  tellwick_configure(${name})
  if(ARG_LABEL STREQUAL "desktop")
    # One session per test executable: the whole binary runs inside it.
    add_test(NAME ${name}
             COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/run-in-session $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS desktop TIMEOUT ${ARG_TIMEOUT})
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
