# Shared helpers for every Tellwick target.

set(TELLWICK_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
set(TELLWICK_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
# Boost.Asio uses fences, which the thread sanitizer cannot follow; GCC says so (-Wtsan) on every use.
set(TELLWICK_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)

# The flags of the sanitizer build in use, if any (address/undefined or thread; never both).
if(TELLWICK_SANITIZE AND TELLWICK_TSAN)
  message(FATAL_ERROR "TELLWICK_SANITIZE and TELLWICK_TSAN exclude each other")
elseif(TELLWICK_SANITIZE)
  set(_tellwick_sanitizer_flags ${TELLWICK_SANITIZER_FLAGS})
elseif(TELLWICK_TSAN)
  set(_tellwick_sanitizer_flags ${TELLWICK_TSAN_FLAGS})
endif()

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
  if(_tellwick_sanitizer_flags)
    if(_type STREQUAL "INTERFACE_LIBRARY")
      target_link_options(${target} INTERFACE ${_tellwick_sanitizer_flags})
    else()
      target_compile_options(${target} PRIVATE ${_tellwick_sanitizer_flags})
      target_link_options(${target} PUBLIC ${_tellwick_sanitizer_flags})
    endif()
  endif()
endfunction()

# tellwick_precompile(<target>): precompiles the Qt Widgets headers that most of a Qt target's
# sources include, so they are parsed once per target instead of once per source. (Boost.Beast
# targets gain nothing from it: their time goes into instantiating templates, not parsing.)
function(tellwick_precompile target)
  target_precompile_headers(${target} PRIVATE <QGuiApplication> <QPainter> <QString> <QWidget>)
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

# tellwick_test(<name> LABEL unit|desktop [QT_VIEWS] SOURCES ... DEPS ...): a GoogleTest executable
# whose cases CTest discovers one by one. Desktop tests run inside a private
# X11/D-Bus/PulseAudio/keyring session.
#
# The sanitizer builds run the unit label only, so they build nothing else: desktop tests and pure
# Qt view tests (QT_VIEWS: widgets over a model, whose logic the core tests already cover, on a Qt
# that is not instrumented) are left out of their default build. The targets still exist, so a
# folder may set their properties, and can be built by name.
function(tellwick_test name)
  cmake_parse_arguments(ARG "QT_VIEWS" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(_skipped FALSE)
  if(_tellwick_sanitizer_flags AND (ARG_QT_VIEWS OR NOT ARG_LABEL STREQUAL "unit"))
    set(_skipped TRUE)
  endif()
  if(_skipped)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  # Tests include shared helpers as "support/...".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  tellwick_configure(${name})
  if(_skipped)
    return()
  endif()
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
