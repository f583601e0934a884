# quorvane_add_gtest(<name> SOURCES <files...> LIBRARIES <targets...>)
# One GoogleTest executable whose cases ctest lists one by one, each labelled
# with the executable's name (ctest -L picks executables, -R cases).  On a
# real ROS 2 each test process runs in a DDS domain of its own.
find_package(GTest REQUIRED)
include(GoogleTest)
if(QUORVANE_REAL_ROS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(QUORVANE_TEST_LAUNCHER ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/isolated_domain.py)
endif()

function(quorvane_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
  if(QUORVANE_REAL_ROS)
    # gtest_discover_tests runs each case through the target's emulator.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${QUORVANE_TEST_LAUNCHER}")
  endif()
  target_compile_definitions(${name} PRIVATE
    QUORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(environment "")
  if(QUORVANE_SANITIZE STREQUAL "thread")
    set(environment ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name} ${environment})
endfunction()
