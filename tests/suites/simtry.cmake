# The native tools for trying a program without Windows (tools/): the
# machine differ in-process, simtry as a process on the example machines
# (examples/), and the example machines and their README themselves.
ca_test(simtry LIBS machinediff)
add_dependencies(test_simtry simtry)
target_compile_definitions(test_simtry PRIVATE CA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The machine files against their schema with a validator of its own
# (Debian's python3-jsonschema, scripts/deps.sh test): the examples, the
# machine each run of examples/README.md saves, and the refused rows.
find_program(CA_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT CA_SYSTEM_PYTHON3)
    find_program(CA_SYSTEM_PYTHON3 python3 REQUIRED)
endif()
add_test(NAME simtry.MachineSchema
         COMMAND ${CA_SYSTEM_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/support/check_machines.py ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/bin/simtry ${CMAKE_CURRENT_BINARY_DIR}/saved-machines)
set_tests_properties(simtry.MachineSchema PROPERTIES TIMEOUT 120)
