# Benchmark of the analysis of a whole run history (32767 runs). Runs with `make bench` only.
find_package(benchmark QUIET)
if(benchmark_FOUND)
    add_executable(bench_analysis bench/analysis_bench.cpp)
    target_link_libraries(bench_analysis PRIVATE pelkora_core benchmark::benchmark)
    add_test(NAME bench_analysis COMMAND bench_analysis CONFIGURATIONS bench)
    set_tests_properties(bench_analysis PROPERTIES LABELS "bench;nosan" TIMEOUT 300)
endif()
