# libFuzzer targets, built with clang while the rest of the tree builds with GCC.
#
# norva_add_fuzzer(<name>
#     SOURCES <files...>        the target's sources, LLVMFuzzerTestOneInput among them
#     [PKGS <modules...>]       pkg-config modules for compile flags and libraries
#     [LIBS <link args...>]     further linker arguments
#     [DEPENDS <files...>]      headers and other files that make it rebuild
#     [CORPUS <dirs...>]        seed folders, read only
#     [FIXTURES <names...>]     ctest fixtures that must run first (to make the seeds)
#     [SANITIZE <checks...>]    further sanitizer checks (such as float-cast-overflow), fatal
#     [ARGS <flags...>])        libFuzzer flags; default -runs=20000 -max_total_time=60
#
# Custom commands compile each of SOURCES with clang++ -fsanitize=fuzzer,address
# (include paths from the repository root) and link them into <build>/tests/<name>. The test
# fuzz.<name> then runs it over a fresh work corpus plus the seed folders, with a
# fixed seed, bounded in runs and time; a crash, leak or sanitizer report fails it.
# Without a clang++ that links -fsanitize=fuzzer the target is skipped with a message.
include_guard(GLOBAL)

find_program(NORVA_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)
find_program(NORVA_FUZZ_LAUNCHER ccache)
if(NOT NORVA_FUZZ_LAUNCHER)
    set(NORVA_FUZZ_LAUNCHER "")
endif()
if(NORVA_CLANGXX AND NOT DEFINED NORVA_FUZZ_WORKS)
    set(dir ${CMAKE_BINARY_DIR}/CMakeFiles/NorvaFuzzCheck)
    file(WRITE ${dir}/check.cpp
        "#include <cstddef>\n#include <cstdint>\n"
        "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
    execute_process(COMMAND ${NORVA_CLANGXX} -fsanitize=fuzzer,address ${dir}/check.cpp -o ${dir}/check
        RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc EQUAL 0)
        set(NORVA_FUZZ_WORKS ON CACHE INTERNAL "clang++ links libFuzzer targets")
    else()
        set(NORVA_FUZZ_WORKS OFF CACHE INTERNAL "clang++ links libFuzzer targets")
    endif()
endif()

function(norva_add_fuzzer name)
    cmake_parse_arguments(A "" "" "SOURCES;PKGS;LIBS;DEPENDS;CORPUS;FIXTURES;SANITIZE;ARGS" ${ARGN})
    if(NOT NORVA_CLANGXX OR NOT NORVA_FUZZ_WORKS)
        message(STATUS "Fuzzer ${name} skipped: no clang++ that links -fsanitize=fuzzer")
        return()
    endif()
    set(cflags "")
    set(ldflags "")
    foreach(pkg ${A_PKGS})
        string(MAKE_C_IDENTIFIER "NORVA_FUZZ_${pkg}" prefix)
        pkg_check_modules(${prefix} REQUIRED QUIET ${pkg})
        list(APPEND cflags ${${prefix}_CFLAGS})
        list(APPEND ldflags ${${prefix}_LDFLAGS})
    endforeach()
    # Defines given among the link arguments are the compile's; -f options
    # are both the compile's and the link's.
    set(libs "")
    foreach(arg ${A_LIBS})
        if(arg MATCHES "^-D")
            list(APPEND cflags ${arg})
        elseif(arg MATCHES "^-f")
            list(APPEND cflags ${arg})
            list(APPEND libs ${arg})
        else()
            list(APPEND libs ${arg})
        endif()
    endforeach()
    set(sanitize fuzzer,address)
    foreach(check ${A_SANITIZE})
        string(APPEND sanitize ",${check}")
        list(APPEND cflags -fno-sanitize-recover=${check})
    endforeach()
    if(NOT A_ARGS)
        set(A_ARGS -runs=20000 -max_total_time=60)
    endif()

    # Each source is compiled on its own (through ccache where there is one),
    # so the build runs them side by side and a change rebuilds only its own
    # objects; the compiler's dependency files track the headers.
    set(out ${CMAKE_BINARY_DIR}/tests/${name})
    set(objects "")
    foreach(src ${A_SOURCES})
        get_filename_component(abs ${src} ABSOLUTE)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
        string(REPLACE "../" "__/" rel ${rel})
        set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.objs/${rel}.o)
        get_filename_component(objdir ${obj} DIRECTORY)
        file(MAKE_DIRECTORY ${objdir})
        add_custom_command(OUTPUT ${obj}
            COMMAND ${NORVA_FUZZ_LAUNCHER} ${NORVA_CLANGXX} -std=c++20 -g -O1 -fno-omit-frame-pointer
                    -fsanitize=${sanitize} -I${CMAKE_SOURCE_DIR} ${cflags}
                    -MD -MF ${obj}.d -c ${abs} -o ${obj}
            DEPENDS ${abs} ${A_DEPENDS}
            DEPFILE ${obj}.d
            COMMENT "Compiling ${rel} for fuzzer ${name}"
            COMMAND_EXPAND_LISTS VERBATIM)
        list(APPEND objects ${obj})
    endforeach()
    add_custom_command(OUTPUT ${out}
        COMMAND ${NORVA_CLANGXX} -fsanitize=${sanitize} ${objects} -o ${out} ${ldflags} ${libs}
        DEPENDS ${objects}
        COMMENT "Linking fuzzer ${name}"
        COMMAND_EXPAND_LISTS VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${out})

    # Quiet runs: a failure's report (its input in hex and base64, the stack)
    # is then most of what the test prints.
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    add_test(NAME fuzz.${name}.corpus COMMAND sh -c "rm -rf '${work}' && mkdir -p '${work}'")
    set_tests_properties(fuzz.${name}.corpus PROPERTIES FIXTURES_SETUP ${name}Corpus)
    add_test(NAME fuzz.${name}
        COMMAND ${out} -seed=1 -timeout=25 -rss_limit_mb=2048 -verbosity=0 -print_funcs=0
                -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}- ${A_ARGS} ${work} ${A_CORPUS}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(fuzz.${name} PROPERTIES
        FIXTURES_REQUIRED "${name}Corpus;${A_FIXTURES}"
        TIMEOUT 300)
endfunction()
