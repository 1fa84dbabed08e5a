# Builds the bots' reference map of each level: a dedicated server loads the
# level, runs "buildrmap" and quits. A level whose map is not written ("ok"
# after the writing line, and the file there) fails the build.
#   cmake -DNORVA=<Bin/Norva> -DMAPS=<Data/BotMaps> -DLEVELS="a;b" -P BotMaps.cmake
get_filename_component(bin ${NORVA} DIRECTORY)
foreach(level ${LEVELS})
    set(out ${MAPS}/${level}_rmp.map)
    file(REMOVE ${out})
    execute_process(COMMAND ${NORVA} -dedicated +lev ${level} +buildrmap +quit
        WORKING_DIRECTORY ${bin}
        INPUT_FILE /dev/null
        OUTPUT_VARIABLE log
        ERROR_VARIABLE log
        RESULT_VARIABLE rc
        TIMEOUT 600)
    if(NOT log MATCHES "Writing map at file  [^\n]*${level}_rmp\\.map\\.\\.\\.ok\n" OR NOT EXISTS ${out})
        message(FATAL_ERROR "Reference map of ${level} not written (exit ${rc}):\n${log}")
    endif()
    message(STATUS "Reference map ${out}")
endforeach()
