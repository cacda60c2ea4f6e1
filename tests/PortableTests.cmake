# The unit tests of the run time, the viewer and what the platforms share, which every
# platform's unit tests run: paths from the top of the source tree.
set(MORVEL_PORTABLE_UNIT_TESTS
    tests/DefaultPrinterPortTest.cpp
    tests/DocumentTextTest.cpp
    tests/ErrorTrapTest.cpp
    tests/KeyEditTest.cpp
    tests/LocalTrapTest.cpp
    tests/PagerTest.cpp
    tests/PrintDocumentTest.cpp
    tests/PrintedPageTest.cpp
    tests/PrinterTest.cpp
    tests/RedirectedOutputTest.cpp
    tests/RestartTest.cpp
    tests/ScreenNumbersTest.cpp
    tests/TextScreenModeTest.cpp
    tests/TextScreenTest.cpp)
list(TRANSFORM MORVEL_PORTABLE_UNIT_TESTS PREPEND ${PROJECT_SOURCE_DIR}/)
