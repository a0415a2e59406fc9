# Benchmark of the display updates of the acquisition cycle. Runs with `make bench` only.
find_package(benchmark QUIET)
if(benchmark_FOUND)
    add_executable(bench_views bench/views_bench.cpp)
    target_link_libraries(bench_views PRIVATE pelkora_core benchmark::benchmark)
    add_test(NAME bench_views COMMAND bench_views CONFIGURATIONS bench)
    set_tests_properties(bench_views PROPERTIES LABELS "bench;nosan" TIMEOUT 300)
endif()
