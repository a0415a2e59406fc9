# Fuzz targets of what comes from outside (file names, the counter's bytes, ...).
#
#   pelkora_fuzz_target(NAME ENTRY src... [SOURCES src...] CORPUS dir [DICT file] [MAX_LEN n]
#                       [MUTATIONS n])
#
# ENTRY holds LLVMFuzzerTestOneInput. With clang: a libFuzzer binary NAME (address and
# undefined-behaviour sanitizers, SOURCES compiled in again with coverage) whose run of
# PELKORA_FUZZ_SECONDS over a copy of the corpus is the test NAME. With any other compiler:
# NAME_seeds, the same entry under cmake/fuzz_driver.cpp, which feeds it the corpus, every
# prefix of each seed and MUTATIONS (default 300) fixed mutations of it built from the
# dictionary, so the default build exercises the same checks. Both are labelled "fuzz".
set(PELKORA_FUZZ_SECONDS 15 CACHE STRING "Seconds each libFuzzer target runs as a test")
set(PELKORA_FUZZ_DRIVER ${CMAKE_CURRENT_LIST_DIR}/fuzz_driver.cpp)

# The test of a libFuzzer binary: a run of PELKORA_FUZZ_SECONDS over WORK (where libFuzzer
# adds what it finds) and the seed folders, findings left in the test's binary folder. Its
# time-out leaves libFuzzer room to load the corpus and end, whatever the seconds.
#
#   pelkora_fuzz_test(NAME WORK seeds... [ARGS arg...] [LABELS label...])
function(pelkora_fuzz_test name work)
    cmake_parse_arguments(T "" "" "ARGS;LABELS" ${ARGN})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name}
             COMMAND ${name} -max_total_time=${PELKORA_FUZZ_SECONDS} -timeout=10 ${T_ARGS}
                     -print_final_stats=1 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/
                     ${work} ${T_UNPARSED_ARGUMENTS}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    math(EXPR limit "${PELKORA_FUZZ_SECONDS} + 120")
    set_tests_properties(${name} PROPERTIES LABELS "fuzz;${T_LABELS}" TIMEOUT ${limit})
endfunction()

function(pelkora_fuzz_target name)
    cmake_parse_arguments(F "" "CORPUS;DICT;MAX_LEN;MUTATIONS" "ENTRY;SOURCES" ${ARGN})
    if(NOT F_MAX_LEN)
        set(F_MAX_LEN 4096)
    endif()
    set(dict_args)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        add_executable(${name} ${F_ENTRY} ${F_SOURCES})
        set(fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
        target_compile_options(${name} PRIVATE ${fuzz_flags})
        target_link_options(${name} PRIVATE ${fuzz_flags})
        target_link_libraries(${name} PRIVATE pelkora_core)
        target_compile_definitions(${name} PRIVATE PELKORA_FUZZ_MAX_LEN=${F_MAX_LEN})
        if(F_DICT)
            set(dict_args -dict=${F_DICT})
        endif()
        # libFuzzer adds what it finds to the first folder: a copy, so the sources stay clean.
        pelkora_fuzz_test(${name} ${CMAKE_CURRENT_BINARY_DIR}/corpus ${F_CORPUS}
                          ARGS -max_len=${F_MAX_LEN} ${dict_args})
    else()
        add_executable(${name}_seeds ${F_ENTRY} ${PELKORA_FUZZ_DRIVER})
        target_link_libraries(${name}_seeds PRIVATE pelkora_core)
        target_compile_definitions(${name}_seeds PRIVATE PELKORA_FUZZ_MAX_LEN=${F_MAX_LEN})
        if(F_DICT)
            set(dict_args --dict ${F_DICT})
        endif()
        if(F_MUTATIONS)
            list(APPEND dict_args --mutations ${F_MUTATIONS})
        endif()
        add_test(NAME ${name}_seeds COMMAND ${name}_seeds ${dict_args} ${F_CORPUS}
                 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${name}_seeds PROPERTIES LABELS fuzz)
    endif()
endfunction()
