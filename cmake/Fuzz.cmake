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
# Every source is compiled once for all the targets, with clang++ under the
# address and undefined-behaviour checks and libFuzzer's coverage (include
# paths from the repository root and of every module the targets name): the
# engine's, the render code's and the platform layer's into one instrumented
# object set (<build>/FuzzObjects, target NorvaFuzzObjects), the test tree's
# harnesses and doubles once for each set of defines they are given. A target
# links its harness with the objects of the sources it lists, so its doubles
# stand in for the rest, into <build>/tests/<name>. The test fuzz.<name> then
# runs it over a fresh work corpus plus the seed folders, with a fixed seed,
# bounded in runs and time; a crash, leak or sanitizer report fails it.
# SANITIZE names checks the target was written against: for such a target
# an undefined-behaviour report is fatal; the others print theirs and go on
# (every object carries the checks, so each report names a real fault).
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

# The instrumented objects' flags: one set for every object.
set(NORVA_FUZZ_MODULES sdl2 openal libjpeg x11 libpng libtiff-4 zlib)
if(NORVA_CLANGXX AND NORVA_FUZZ_WORKS)
    set(flags -std=c++20 -gline-tables-only -O1 -fno-omit-frame-pointer
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -I${CMAKE_SOURCE_DIR})
    foreach(pkg ${NORVA_FUZZ_MODULES})
        string(MAKE_C_IDENTIFIER "NORVA_FUZZ_${pkg}" prefix)
        pkg_check_modules(${prefix} REQUIRED QUIET ${pkg})
        list(APPEND flags ${${prefix}_CFLAGS})
    endforeach()
    list(REMOVE_DUPLICATES flags)
    set(NORVA_FUZZ_CFLAGS ${flags} CACHE INTERNAL "compile flags of the instrumented objects")
endif()

# The object of <src> compiled with <defines> (a list, maybe empty), in
# <var>; the compile itself is added once, by norva_fuzz_objects().
function(norva_fuzz_object var src defines)
    get_filename_component(abs ${src} ABSOLUTE)
    if(abs MATCHES "^${CMAKE_BINARY_DIR}/")
        file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${abs})
        set(rel "__build/${rel}")
    else()
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    endif()
    # Only the test tree reads a target's defines.
    if(defines AND rel MATCHES "^tests/")
        string(MD5 key "${defines}")
        string(SUBSTRING ${key} 0 8 key)
        set(obj ${CMAKE_BINARY_DIR}/FuzzObjects/${key}/${rel}.o)
    else()
        set(defines "")
        set(obj ${CMAKE_BINARY_DIR}/FuzzObjects/${rel}.o)
    endif()
    get_property(known GLOBAL PROPERTY NORVA_FUZZ_OBJECT_LIST)
    if(NOT obj IN_LIST known)
        set_property(GLOBAL APPEND PROPERTY NORVA_FUZZ_OBJECT_LIST ${obj})
        string(REPLACE ";" "\\;" escaped "${defines}")
        set_property(GLOBAL PROPERTY "NORVA_FUZZ_SOURCE_${obj}" ${abs})
        set_property(GLOBAL PROPERTY "NORVA_FUZZ_DEFINES_${obj}" "${escaped}")
    endif()
    set(${var} ${obj} PARENT_SCOPE)
endfunction()

function(norva_add_fuzzer name)
    cmake_parse_arguments(A "" "" "SOURCES;PKGS;LIBS;DEPENDS;CORPUS;FIXTURES;SANITIZE;ARGS" ${ARGN})
    if(NOT NORVA_CLANGXX OR NOT NORVA_FUZZ_WORKS)
        message(STATUS "Fuzzer ${name} skipped: no clang++ that links -fsanitize=fuzzer")
        return()
    endif()
    set(ldflags "")
    foreach(pkg ${A_PKGS})
        string(MAKE_C_IDENTIFIER "NORVA_FUZZ_${pkg}" prefix)
        pkg_check_modules(${prefix} REQUIRED QUIET ${pkg})
        list(APPEND ldflags ${${prefix}_LDFLAGS})
    endforeach()
    # Defines given among the link arguments are the harness's compile's;
    # -f options are the link's.
    set(defines "")
    set(libs "")
    foreach(arg ${A_LIBS})
        if(arg MATCHES "^-D")
            list(APPEND defines ${arg})
        else()
            list(APPEND libs ${arg})
        endif()
    endforeach()
    if(NOT A_ARGS)
        set(A_ARGS -runs=20000 -max_total_time=60)
    endif()

    set(out ${CMAKE_BINARY_DIR}/tests/${name})
    set(objects "")
    foreach(src ${A_SOURCES})
        norva_fuzz_object(obj ${src} "${defines}")
        list(APPEND objects ${obj})
    endforeach()
    list(REMOVE_DUPLICATES objects)
    # Data the runs read (levels, models, AI files) is built first.
    set(data_targets "")
    foreach(dep ${A_DEPENDS})
        if(TARGET ${dep})
            list(APPEND data_targets ${dep})
        endif()
    endforeach()
    add_custom_command(OUTPUT ${out}
        COMMAND ${NORVA_CLANGXX} -fsanitize=fuzzer,address,undefined -fno-sanitize=vptr ${objects} -o ${out} ${ldflags} ${libs}
        DEPENDS ${objects}
        COMMENT "Linking fuzzer ${name}"
        COMMAND_EXPAND_LISTS VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${out})
    set_property(GLOBAL APPEND PROPERTY NORVA_FUZZ_TARGETS ${name})
    if(data_targets)
        add_dependencies(${name} ${data_targets})
    endif()

    # Quiet runs: a failure's report (its input in hex and base64, the stack)
    # is then most of what the test prints.
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    add_test(NAME fuzz.${name}.corpus COMMAND sh -c "rm -rf '${work}' && mkdir -p '${work}'")
    set_tests_properties(fuzz.${name}.corpus PROPERTIES FIXTURES_SETUP ${name}Corpus)
    add_test(NAME fuzz.${name}
        COMMAND ${out} -seed=1 -timeout=25 -rss_limit_mb=2048 -verbosity=0 -print_funcs=0
                -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}- ${A_ARGS} ${work} ${A_CORPUS}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set(halt 0)
    if(A_SANITIZE)
        set(halt 1)
    endif()
    set_tests_properties(fuzz.${name} PROPERTIES
        FIXTURES_REQUIRED "${name}Corpus;${A_FIXTURES}"
        ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=${halt}:print_stacktrace=1"
        COST 60
        TIMEOUT 300)
endfunction()

# The compiles of every instrumented object the targets named, in the top
# directory (call it once, after the last target): the target
# NorvaFuzzObjects builds them, and every fuzz target waits for it.
function(norva_fuzz_objects)
    get_property(objects GLOBAL PROPERTY NORVA_FUZZ_OBJECT_LIST)
    if(NOT objects)
        return()
    endif()
    foreach(obj ${objects})
        get_property(src GLOBAL PROPERTY "NORVA_FUZZ_SOURCE_${obj}")
        get_property(defines GLOBAL PROPERTY "NORVA_FUZZ_DEFINES_${obj}")
        get_filename_component(objdir ${obj} DIRECTORY)
        file(MAKE_DIRECTORY ${objdir})
        file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR}/FuzzObjects ${obj})
        add_custom_command(OUTPUT ${obj}
            COMMAND ${NORVA_FUZZ_LAUNCHER} ${NORVA_CLANGXX} ${NORVA_FUZZ_CFLAGS} ${defines}
                    -MD -MF ${obj}.d -c ${src} -o ${obj}
            DEPENDS ${src}
            DEPFILE ${obj}.d
            COMMENT "Compiling ${rel} for the fuzz targets"
            COMMAND_EXPAND_LISTS VERBATIM)
    endforeach()
    add_custom_target(NorvaFuzzObjects ALL DEPENDS ${objects})
    add_dependencies(NorvaFuzzObjects NorvaBuildStamp)
    get_property(targets GLOBAL PROPERTY NORVA_FUZZ_TARGETS)
    foreach(t ${targets})
        add_dependencies(${t} NorvaFuzzObjects)
    endforeach()
endfunction()
