# The sources of the fuzz targets that run the game server in process: the
# server, the game code, the world queries, the level loader, the network
# layer and what they need of the application, with the engine doubles of
# ServerDoubles.cpp and RenderCoreDoubles.cpp for the rest.
file(GLOB_RECURSE SERVER_FUZZ_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/Engine/Server/*.cpp
    ${CMAKE_SOURCE_DIR}/Engine/World/*.cpp
    ${CMAKE_SOURCE_DIR}/Engine/Net/*.cpp
    ${CMAKE_SOURCE_DIR}/RenderDll/Common/Models/*.cpp
    ${CMAKE_SOURCE_DIR}/RenderDll/Common/RendElements/*.cpp
    ${CMAKE_SOURCE_DIR}/engine/CurvWorld/*.cpp)
list(FILTER SERVER_FUZZ_SOURCES EXCLUDE REGEX "/RE(ClientPoly|PolyBlend|Flare|ParticleSpray|Terrain|Tree)\\.cpp$")
file(GLOB_RECURSE SERVER_FUZZ_HEADERS CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/Engine/Server/*.h ${CMAKE_SOURCE_DIR}/Engine/World/*.h ${CMAKE_SOURCE_DIR}/Engine/Net/*.h
    ${CMAKE_SOURCE_DIR}/Engine/App/*.h ${CMAKE_SOURCE_DIR}/RenderDll/Common/Models/*.h)
list(APPEND SERVER_FUZZ_SOURCES
        ${CMAKE_SOURCE_DIR}/tests/fuzz/support/FuzzSystem.cpp
        ${CMAKE_SOURCE_DIR}/tests/fuzz/support/ServerDoubles.cpp
        ${CMAKE_SOURCE_DIR}/tests/fuzz/support/RenderCoreDoubles.cpp
        ${CMAKE_SOURCE_DIR}/Engine/App/Cmd.cpp
        ${CMAKE_SOURCE_DIR}/Engine/App/Variable.cpp
        ${CMAKE_SOURCE_DIR}/Engine/App/NorvaObject.cpp
        ${CMAKE_SOURCE_DIR}/Engine/App/ClassInfo.cpp
        ${CMAKE_SOURCE_DIR}/Engine/App/FieldDesc.cpp
        ${CMAKE_SOURCE_DIR}/Engine/App/FactoryRegistry.cpp
        ${CMAKE_SOURCE_DIR}/Engine/App/AIFunctionRegistry.cpp
        ${CMAKE_SOURCE_DIR}/Engine/Client/ClientInput.cpp
        ${CMAKE_SOURCE_DIR}/System/Win32/NetLanWINSOCK.cpp
        ${CMAKE_SOURCE_DIR}/Platform/WinSock/WinSock.cpp
        ${CMAKE_SOURCE_DIR}/Platform/WinSock/WinSockBsd.cpp
        ${CMAKE_SOURCE_DIR}/Shared/Basic/ResFile.cpp
        ${CMAKE_SOURCE_DIR}/Shared/Basic/Lzss.cpp
        ${CMAKE_SOURCE_DIR}/Shared/Basic/NFile.cpp
        ${CMAKE_SOURCE_DIR}/Shared/Basic/MathLib.cpp
        ${CMAKE_SOURCE_DIR}/Shared/Basic/Random.cpp
        ${CMAKE_SOURCE_DIR}/Shared/Basic/TextUtil.cpp
        ${CMAKE_SOURCE_DIR}/Shared/Basic/Tokenizer.cpp
        ${CMAKE_SOURCE_DIR}/Platform/Win32/Files.cpp
        ${CMAKE_SOURCE_DIR}/RenderDll/Common/RenderMath.cpp)
