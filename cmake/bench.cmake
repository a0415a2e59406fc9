# Benchmarks of the whole program (bench/): `make bench` runs them (ctest -L bench -C bench);
# they belong to the bench configuration only, so a plain ctest, `make test` among them,
# leaves them out. The goal in a window, idle and counting: under 2 % of one core.
add_executable(bench_session bench/session_bench.cpp)
target_link_libraries(bench_session PRIVATE pelkora_core)
add_dependencies(bench_session pelkora)

function(pelkora_bench name)
    add_test(NAME ${name} COMMAND bench_session $<TARGET_FILE:pelkora> ${ARGN}
        CONFIGURATIONS bench)
    set_tests_properties(${name} PROPERTIES LABELS "bench;nosan" TIMEOUT 300 RUN_SERIAL ON)
endfunction()

# Wake-ups (voluntary context switches over 10 s): at most 40 a second idle, 60 counting, and
# at most 1.1 times the floor the protocol needs (the quarter-second events and the counter's
# bytes, counted in the same run). In a window, the processor time of the sampled seconds is
# at most 1.3 times that of the same session headless.
foreach(display headless offscreen x11)
    set(window_cost "")
    if(display STREQUAL "x11")
        set(window_cost --max-window-ratio 1.3)
    endif()
    pelkora_bench(bench_idle_${display} idle --display ${display} --seconds 10 --max-percent 2
        --max-wakeups 40 --max-wakeup-ratio 1.1 ${window_cost})
    pelkora_bench(bench_counting_${display} counting --display ${display} --seconds 10
        --max-percent 2 --max-wakeups 60 --max-wakeup-ratio 1.1 ${window_cost})
endforeach()
# The same with the counter on a pseudo-terminal, as a host serial device is used.
foreach(state idle counting)
    pelkora_bench(bench_${state}_pty ${state} --display headless --counter pty --seconds 10
        --max-percent 2 --max-wakeup-ratio 1.1)
endforeach()
# A key is answered on the screen within a 60 Hz frame, also while the counter's queries hold
# the wire: the worst of 200 presses while counting (and 50 idle) at most 16.7 ms, the median
# under 1 ms.
pelkora_bench(bench_key_latency_x11 latency --display x11 --presses 200 --max-latency-ms 1
    --max-worst-ms 16.7)
pelkora_bench(bench_first_frame_x11 first-frame --display x11)
pelkora_bench(bench_series_100 series --display headless)
