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
