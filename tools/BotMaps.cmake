# Builds the bots' reference map of each level: a dedicated server loads the
# level, runs "buildrmap" and quits. A level whose map is not written ("ok"
# after the writing line, and the file there) fails the build.
# The server runs in BIN (the program's folder unless given), whose ../Data
# holds the levels and MAPS.
#   cmake -DNORVA=<Bin/Norva> [-DBIN=<folder>] -DMAPS=<Data/BotMaps> -DLEVELS="a;b" -P BotMaps.cmake
get_filename_component(bin ${NORVA} DIRECTORY)
if(BIN)
    set(bin ${BIN})
endif()
foreach(level ${LEVELS})
    # The server's console reads an input that is at its end from the start:
    # an empty file of our own (in the build folder, one a level, as levels
    # build side by side), whatever the machine's /dev/null holds.
    set(none ${CMAKE_CURRENT_BINARY_DIR}/BotMapsInput-${level}.txt)
    file(WRITE ${none} "")
    set(out ${MAPS}/${level}_rmp.map)
    file(REMOVE ${out})
    execute_process(COMMAND ${NORVA} -dedicated +lev ${level} +buildrmap +quit
        WORKING_DIRECTORY ${bin}
        INPUT_FILE ${none}
        OUTPUT_VARIABLE log
        ERROR_VARIABLE log
        RESULT_VARIABLE rc
        TIMEOUT 600)
    if(NOT log MATCHES "Writing map at file  [^\n]*${level}_rmp\\.map\\.\\.\\.ok\n" OR NOT EXISTS ${out})
        # A process that ends in a fault loses what its piped output held:
        # the engine's own log file has it.
        set(own "")
        if(EXISTS ${bin}/NorvaLog.txt)
            file(READ ${bin}/NorvaLog.txt own)
        endif()
        message(FATAL_ERROR "Reference map of ${level} not written (exit ${rc}):\n${log}\nNorvaLog.txt:\n${own}")
    endif()
    message(STATUS "Reference map ${out}")
endforeach()
