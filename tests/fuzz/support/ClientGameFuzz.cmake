# The sources of the fuzz targets that run the client and its game beside
# the in-process server: the whole client (movies left out: no window, no
# AVI file), the server's list (which holds the client input too: the bots'
# input is built on it) and the client doubles of ClientGameDoubles.cpp.
include(${CMAKE_CURRENT_LIST_DIR}/ServerFuzz.cmake)

file(GLOB CLIENT_GAME_FUZZ_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/Engine/Client/*.cpp
    ${CMAKE_SOURCE_DIR}/Engine/Client/ClientGame/*.cpp)
list(FILTER CLIENT_GAME_FUZZ_SOURCES EXCLUDE REGEX "/Engine/Client/Avi[A-Za-z]*\\.cpp$")
file(GLOB CLIENT_GAME_FUZZ_HEADERS CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/Engine/Client/*.h
    ${CMAKE_SOURCE_DIR}/Engine/Client/ClientGame/*.h)
list(APPEND CLIENT_GAME_FUZZ_SOURCES ${SERVER_FUZZ_SOURCES}
    ${CMAKE_SOURCE_DIR}/Shared/Basic/ByteOrder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClientGameDoubles.cpp)
list(REMOVE_DUPLICATES CLIENT_GAME_FUZZ_SOURCES)
list(APPEND CLIENT_GAME_FUZZ_HEADERS ${SERVER_FUZZ_HEADERS})
