# norva_add_test(<name> <sources...> [PROCESSORS <n>] [TIMEOUT <s>] [COST <c>] [LIBS <libs...>])
# One GoogleTest executable per area, linked with the whole engine object
# library, the test main (which builds a system object for the tests) and the
# shared test support (tests/support). PROCESSORS: the processes each of
# its tests runs at once (whole runs start a server and clients beside the
# test); ctest gives it that many slots, up to a quarter of the cores.
# TIMEOUT: the seconds each of its tests may take, for games that play on
# until something happens in them (otherwise the run's default holds).
# COST: how long each of its tests runs, against the others (ctest starts
# the costly ones first, so that a run on few cores does not end on one long
# test alone); whole runs (PROCESSORS above 1) default to 100, the rest to 1.
# A build tree's own timings of an earlier run take over from these.
#
# The test main and the fixtures that several programs list are compiled
# once (object libraries of tests/support/CMakeLists.txt): a program that
# lists one of them links its objects instead.
set(NORVA_TEST_SHARED_SOURCES
    tests/Engine/World/TestLevel.cpp
    tests/Engine/World/SampleLevel.cpp
    tests/Engine/World/RoomLevel.cpp
    tests/Engine/Server/ServerFixture.cpp
    tests/Engine/Net/NetTestSupport.cpp
    tests/Engine/Net/NetRawUdp.cpp
    tests/Engine/Gameplay/DuelLevel.cpp
    tests/Engine/Gameplay/GameplayFixture.cpp
    tests/Engine/Movers/LevelFixture.cpp
    tests/RenderDll/TestServices.cpp
    tests/RenderDll/TestFace.cpp
    tests/RenderDll/TestTerrain.cpp
    tests/RenderDll/DrawGL/DrawGLTestSupport.cpp
    tests/RenderDll/Models/MotionFixture.cpp
    tests/RenderDll/Models/MotionDrawFixture.cpp
    tests/integration/DrawD3D8/FrameCompare.cpp
    tests/integration/DrawGL/ArenaScript.cpp
    tests/integration/DrawGL/DrawGLSceneSupport.cpp
    tests/support/RecordingRender.cpp)
# The sources of a test program are compiled together in batches (one unity
# file per ten): the GoogleTest and engine headers they share are parsed once
# per batch instead of once per file. The files below define helpers or
# include system headers that clash with another file of their program, and
# compile on their own.
set(NORVA_TEST_UNITY_SKIP
    tests/Engine/AppRun/PlatformTests.cpp
    tests/Engine/Bots/AISaveTests.cpp
    tests/Engine/Bots/FightTests.cpp
    tests/Engine/Bots/ItemRuleTests.cpp
    tests/Engine/Bots/PerceptionTests.cpp
    tests/Engine/Bots/SpeechRunTests.cpp
    tests/Engine/Client/ClientGame/ClientPlayerTests.cpp
    tests/Engine/Client/ClientGame/RecordClientRunTest.cpp
    tests/RenderDll/Levels/MalformedLevelTests.cpp
    tests/integration/DrawGL/DrawGLSceneDisplayTests.cpp)
# The cores this build's tests run on (nproc honours a CPU affinity mask).
execute_process(COMMAND nproc OUTPUT_VARIABLE NORVA_TEST_CORES OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE nproc_failed)
if(nproc_failed OR NOT NORVA_TEST_CORES MATCHES "^[0-9]+$")
    cmake_host_system_information(RESULT NORVA_TEST_CORES QUERY NUMBER_OF_LOGICAL_CORES)
endif()
math(EXPR NORVA_TEST_PROCESSORS_MAX "${NORVA_TEST_CORES} / 4")
if(NORVA_TEST_PROCESSORS_MAX LESS 1)
    set(NORVA_TEST_PROCESSORS_MAX 1)
endif()
function(norva_add_test name)
    cmake_parse_arguments(A "" "PROCESSORS;TIMEOUT;COST" "LIBS" ${ARGN})
    set(sources "")
    set(shared NorvaTestMainObj)
    foreach(src ${A_UNPARSED_ARGUMENTS})
        get_filename_component(abs ${src} ABSOLUTE)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
        if(rel IN_LIST NORVA_TEST_SHARED_SOURCES)
            get_filename_component(n ${rel} NAME_WE)
            list(APPEND shared NorvaTest${n}Obj)
        else()
            list(APPEND sources ${src})
            if(rel IN_LIST NORVA_TEST_UNITY_SKIP)
                set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endif()
    endforeach()
    if(NOT A_PROCESSORS)
        set(A_PROCESSORS 1)
    endif()
    if(NOT A_COST)
        if(A_PROCESSORS GREATER 1)
            set(A_COST 100)
        else()
            set(A_COST 1)
        endif()
    endif()
    # A whole run mostly waits on game time (a tenth of one core for a
    # server, its clients and bots): it keeps at most a quarter of the cores,
    # so that ctest starts the long runs first and several at once, instead
    # of holding each until all the slots it asks for are free (on up to
    # seven cores every test takes one slot).
    if(A_PROCESSORS GREATER NORVA_TEST_PROCESSORS_MAX)
        set(A_PROCESSORS ${NORVA_TEST_PROCESSORS_MAX})
    endif()
    set(timeout "")
    if(A_TIMEOUT)
        set(timeout TIMEOUT ${A_TIMEOUT})
    endif()
    add_executable(${name} ${sources} $<TARGET_OBJECTS:NorvaEngObj>)
    target_link_libraries(${name} PRIVATE NorvaEngObj ${shared} NorvaTestSupport GTest::gtest GTest::gmock ${A_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
        ENABLE_EXPORTS ON
        UNITY_BUILD ON
        UNITY_BUILD_BATCH_SIZE 10)
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
        PROPERTIES ENVIRONMENT "NORVA_SOURCE=${CMAKE_SOURCE_DIR}" PROCESSORS ${A_PROCESSORS} COST ${A_COST}
            ENVIRONMENT_MODIFICATION "NORVA_BUILD=set:${CMAKE_BINARY_DIR}" ${timeout}
        DISCOVERY_TIMEOUT 60)
endfunction()
