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
foreach(B 32 64)
    file(GLOB SWEEP_SRC CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unit/sweep${B}/*.cpp)
    # Every deliverable is built (the configuration fails otherwise), so
    # each CA_HAVE_<PROGRAM> the sources test is defined.
    if(NOT SWEEP_SRC)
        message(FATAL_ERROR "fault sweep ${B}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}/unit/sweep${B}")
    endif()
    if(CA_SWEEP${B}_LIBS)
        add_executable(test_sweep${B} ${SWEEP_SRC})
        target_link_libraries(test_sweep${B} PRIVATE test_support ${CA_SWEEP${B}_LIBS})
        foreach(L ${CA_SWEEP${B}_LIBS})
            string(REPLACE "_logic" "" P ${L})
            string(TOUPPER ${P} P)
            target_compile_definitions(test_sweep${B} PRIVATE CA_HAVE_${P}=1)
        endforeach()
        target_compile_options(test_sweep${B} PRIVATE -Wall -Wextra)
        add_test(NAME sweep${B} COMMAND test_sweep${B})
        set_tests_properties(sweep${B} PROPERTIES TIMEOUT 1500)
        # Every run makes and removes the files of a fresh machine: in memory
        # where the host offers it, the sweep takes a fraction of the time.
        if(IS_DIRECTORY /dev/shm)
            set_tests_properties(sweep${B} PROPERTIES ENVIRONMENT TMPDIR=/dev/shm)
        endif()
    endif()
endforeach()
