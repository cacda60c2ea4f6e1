# morvel.exe: the same viewer and run time on the Windows console platform; one static program.
add_subdirectory(platform/windows)
add_executable(morvel platform/windows/Main.cpp)
target_link_libraries(morvel PRIVATE viewer windows_host windows_printer morvel_options)
target_compile_definitions(morvel PRIVATE MORVEL_VERSION="${PROJECT_VERSION}")
target_link_options(morvel PRIVATE -municode -static)

# The harness the Windows tests run morvel.exe in.
add_executable(console_harness tests/windows/ConsoleHarness.cpp)
target_link_libraries(console_harness PRIVATE runtime morvel_options)
target_link_options(console_harness PRIVATE -municode -static)

# A program whose error trap fails, for the fatal report's tests.
add_executable(fatal_probe tests/windows/FatalProbe.cpp)
target_link_libraries(fatal_probe PRIVATE windows_host morvel_options)
target_include_directories(fatal_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_options(fatal_probe PRIVATE -municode -static)

# A winspool.drv that leaves a mark where it is loaded, for the test that one planted beside
# morvel.exe never is.
add_library(planted_winspool SHARED tests/windows/PlantedDll.cpp)
set_target_properties(planted_winspool PROPERTIES PREFIX "" OUTPUT_NAME winspool SUFFIX .drv)
target_link_options(planted_winspool PRIVATE -static)

# The unit tests of the run time, the viewer and this platform's models, run under wine by the
# normal build's tests; GoogleTest built from its sources (libgtest-dev).
if(BUILD_TESTING AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(${PROJECT_SOURCE_DIR}/tests/PortableTests.cmake)
  add_executable(windows_unit_tests
    ${MORVEL_PORTABLE_UNIT_TESTS}
    tests/windows/ConsoleKeyDecoderTest.cpp
    tests/windows/ConsolePresenterTest.cpp
    tests/windows/WindowsHostTest.cpp)
  target_include_directories(windows_unit_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(windows_unit_tests PRIVATE viewer windows_host windows_printer gtest_main
                        morvel_options)
  target_link_options(windows_unit_tests PRIVATE -static)
endif()

# morvel.exe, stripped of its debugging information (which the build tree's keeps), with the
# README for Windows users and the licence, both in CRLF, in one zip beside it:
# cmake --build --preset windows --target zip
set(zip_name morvel-${PROJECT_VERSION}-windows-x86_64)
set(text_file ${PROJECT_SOURCE_DIR}/cmake/TextFile.cmake)
add_custom_target(zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_name}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_name}
  COMMAND ${CMAKE_STRIP} --strip-all -o ${zip_name}/morvel.exe $<TARGET_FILE:morvel>
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/doc/README-windows.txt
          -DOUT=${zip_name}/README.txt -DFORM=crlf -P ${text_file}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/LICENSE -DOUT=${zip_name}/LICENSE.txt
          -DFORM=crlf -P ${text_file}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${zip_name}.zip --format=zip "--mtime=2026-01-01 00:00:00 UTC"
          ${zip_name}/morvel.exe ${zip_name}/README.txt ${zip_name}/LICENSE.txt
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  DEPENDS morvel
  COMMENT "${zip_name}.zip"
  VERBATIM)
