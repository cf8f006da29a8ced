# The native tools for trying a program without Windows (tools/): the
# machine differ in-process, simtry as a process on the example machines
# (examples/), and the example machines and their README themselves.
ca_test(simtry LIBS machinediff)
add_dependencies(test_simtry simtry)
target_compile_definitions(test_simtry PRIVATE CA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
