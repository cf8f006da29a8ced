# Fault sweeps and hostile input, one executable per program bitness (the
# x86 and x64 programs compile the shared library differently).
# Every deliverable of the table (deliverables.txt) in the sweep of its
# architecture.
set(CA_SWEEP32_LIBS)
set(CA_SWEEP64_LIBS)
foreach(D IN LISTS CA_DELIVERABLES)
    if(CA_DELIVERABLE_${D}_ARCH STREQUAL "x86")
        list(APPEND CA_SWEEP32_LIBS ${D}_logic)
    else()
        list(APPEND CA_SWEEP64_LIBS ${D}_logic)
    endif()
endforeach()
# COST of the sweep entries (the first matching gtest name wins): about
# their time in tenths of a second at -O2 on two cores. It only orders the
# first run in a fresh build tree, the longest first so that none of them
# starts last; ctest keeps its own timings for every later run.
set(CA_SWEEP_COSTS
    "^FaultSweep/QueuePurge\\." 6
    "^FaultSweep/(SentryPurge|QueueRefresh)\\." 3
    "^HostileInput\\." 2
    "^FaultSweep" 1)
foreach(B 32 64)
    file(GLOB SWEEP_SRC CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unit/sweep${B}/*.cpp)
    if(NOT SWEEP_SRC)
        message(FATAL_ERROR "fault sweep ${B}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}/unit/sweep${B}")
    endif()
    if(CA_SWEEP${B}_LIBS)
        add_executable(test_sweep${B} ${SWEEP_SRC})
        target_link_libraries(test_sweep${B} PRIVATE test_support ${CA_SWEEP${B}_LIBS})
        target_compile_options(test_sweep${B} PRIVATE -Wall -Wextra)
        # Each program's row names every field it fills (sweep::Program)
        # with designated initializers, which g++ takes in C++17 as well.
        # Not C++20: built so, a sweep's runs under the sanitizers took
        # about a third longer (one scenario 25.6 s against 19.7 s), and
        # they are the longest entries of the test command.
        ca_test_speed(test_sweep${B})
        # One ctest entry per test: each scenario of a fault sweep is a test of its own.
        ca_gtest_groups(test_sweep${B} PER_TEST PROPERTIES TIMEOUT 300 COSTS ${CA_SWEEP_COSTS})
    endif()
endforeach()
