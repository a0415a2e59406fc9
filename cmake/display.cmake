# Benchmark of the window back end: the real program's processor use while it sits idle.
# Runs with `make bench` only (ctest -C bench).
add_executable(bench_idle_cpu bench/idle_cpu.cpp)
add_test(NAME bench_idle_cpu_offscreen
    COMMAND bench_idle_cpu $<TARGET_FILE:pelkora> --seconds 10
    CONFIGURATIONS bench)
set_tests_properties(bench_idle_cpu_offscreen PROPERTIES LABELS "bench;nosan" TIMEOUT 120)
find_program(PELKORA_XVFB Xvfb)
if(PELKORA_XVFB)
    add_test(NAME bench_idle_cpu_x11
        COMMAND bench_idle_cpu $<TARGET_FILE:pelkora> --seconds 10 --xvfb
        CONFIGURATIONS bench)
    set_tests_properties(bench_idle_cpu_x11 PROPERTIES LABELS "bench;nosan" TIMEOUT 120)
endif()
