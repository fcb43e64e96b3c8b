# Helpers that give every subsystem the same shape: a library of the folder's .cpp files,
# and one GoogleTest executable per test folder.

# pictavo_subsystem_library(<target> [LINKS <libs>...]): a static library of every .cpp
# in the current folder (sources added later are picked up at the next build).
function(pictavo_subsystem_library target)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE pictavo_options ${ARG_LINKS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC pictavo_options ${ARG_LINKS})
endfunction()

# pictavo_test_suite(<target> [LINKS <libs>...] [GUI]): one test executable of every .cpp
# in the current folder; GUI tests run on Qt's offscreen platform.
function(pictavo_test_suite target)
  cmake_parse_arguments(ARG "GUI" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE pictavo_options GTest::gtest GTest::gtest_main ${ARG_LINKS})
  target_compile_definitions(${target} PRIVATE PICTAVO_TEST_DATA="${PICTAVO_TEST_DATA}")
  set(env "LC_ALL=C.UTF-8")
  if(ARG_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${env}")
endfunction()
