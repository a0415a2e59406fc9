# Benchmark of the analysis of a whole run history (32767 runs). Runs with `make bench` only.
find_package(benchmark QUIET)
if(benchmark_FOUND)
    add_executable(bench_analysis bench/analysis_bench.cpp)
    target_link_libraries(bench_analysis PRIVATE pelkora_core benchmark::benchmark)
    add_test(NAME bench_analysis COMMAND bench_analysis CONFIGURATIONS bench)
    set_tests_properties(bench_analysis PROPERTIES LABELS "bench;nosan" TIMEOUT 300)
endif()

# pelkora --report on a file of 32767 rows, as a whole process: under 0.2 s of wall time.
if(benchmark_FOUND)
    add_executable(bench_report bench/report_bench.cpp)
    target_link_libraries(bench_report PRIVATE pelkora_core benchmark::benchmark)
    add_dependencies(bench_report pelkora)
    add_test(NAME bench_report COMMAND bench_report $<TARGET_FILE:pelkora> CONFIGURATIONS bench)
    set_tests_properties(bench_report PROPERTIES LABELS "bench;nosan" TIMEOUT 300 RUN_SERIAL ON)
endif()
