# norva_add_test(<name> <sources...> [PROCESSORS <n>] [TIMEOUT <s>] [LIBS <libs...>])
# One GoogleTest executable per area, linked with the whole engine object
# library, the test main (which builds a system object for the tests) and the
# shared test support (tests/support). PROCESSORS: the cores each of its
# tests keeps busy (whole runs start a server and clients beside the test),
# so that ctest -j does not run more of them at once than the machine has.
# TIMEOUT: the seconds each of its tests may take, for games that play on
# until something happens in them (otherwise the run's default holds).
function(norva_add_test name)
    cmake_parse_arguments(A "" "PROCESSORS;TIMEOUT" "LIBS" ${ARGN})
    if(NOT A_PROCESSORS)
        set(A_PROCESSORS 1)
    endif()
    set(timeout "")
    if(A_TIMEOUT)
        set(timeout TIMEOUT ${A_TIMEOUT})
    endif()
    add_executable(${name} ${A_UNPARSED_ARGUMENTS}
        ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp
        $<TARGET_OBJECTS:NorvaEngObj>)
    target_link_libraries(${name} PRIVATE NorvaEngObj NorvaTestSupport GTest::gtest GTest::gmock ${A_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
        ENABLE_EXPORTS ON)
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
        PROPERTIES ENVIRONMENT "NORVA_SOURCE=${CMAKE_SOURCE_DIR}" PROCESSORS ${A_PROCESSORS}
            ENVIRONMENT_MODIFICATION "NORVA_BUILD=set:${CMAKE_BINARY_DIR}" ${timeout}
        DISCOVERY_TIMEOUT 60)
endfunction()
