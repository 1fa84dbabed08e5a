# The tests' data folder: every entry of the build's Data linked in, but
# Maps and BotMaps, which are folders of their own holding a link to each
# file of the build's (the shipped levels, the AI files and the shipped
# reference maps) beside the test levels and their reference maps. The
# tests' Bin beside it links the settings files of the build's Bin, so that
# a program run there reads its Data.
#   cmake -DDATA=<Data> -DTEST_DATA=<tests/Data> -DBIN=<Bin> -P TestData.cmake <Maps|BotMaps>
math(EXPR last "${CMAKE_ARGC} - 1")
set(which ${CMAKE_ARGV${last}})
file(MAKE_DIRECTORY ${TEST_DATA}/Maps ${TEST_DATA}/BotMaps ${TEST_DATA}/../Bin)
# The folders the tools write are linked whether or not they are there yet:
# a link made before its folder finds it once the folder is written.
# The folders the game itself writes (saved games, the bots' cache, demos)
# are a player's, made by running the build's Bin: the tests keep their own.
file(GLOB entries RELATIVE ${DATA} ${DATA}/*)
list(APPEND entries Effectors HWEffectors Models Scripts Sounds System Terrains Textures Video)
list(REMOVE_DUPLICATES entries)
list(REMOVE_ITEM entries Save Cache Demos)
foreach(e ${entries})
    if(NOT e STREQUAL "Maps" AND NOT e STREQUAL "BotMaps" AND NOT EXISTS ${TEST_DATA}/${e}
       AND NOT IS_SYMLINK ${TEST_DATA}/${e})
        file(CREATE_LINK ${DATA}/${e} ${TEST_DATA}/${e} SYMBOLIC)
    endif()
endforeach()
file(GLOB files RELATIVE ${DATA}/${which} ${DATA}/${which}/*)
foreach(f ${files})
    if(NOT EXISTS ${TEST_DATA}/${which}/${f} AND NOT IS_SYMLINK ${TEST_DATA}/${which}/${f})
        file(CREATE_LINK ${DATA}/${which}/${f} ${TEST_DATA}/${which}/${f} SYMBOLIC)
    endif()
endforeach()
file(GLOB settings RELATIVE ${BIN} ${BIN}/*.ini)
foreach(f ${settings})
    if(NOT EXISTS ${TEST_DATA}/../Bin/${f} AND NOT IS_SYMLINK ${TEST_DATA}/../Bin/${f})
        file(CREATE_LINK ${BIN}/${f} ${TEST_DATA}/../Bin/${f} SYMBOLIC)
    endif()
endforeach()
