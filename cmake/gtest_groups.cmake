# ctest entries for a GoogleTest executable: one entry per test suite (or,
# with PER_TEST, one per test). Grouped, not one entry per test as
# gtest_discover_tests makes them: a process per test costs the native
# tests two thirds more time on two cores (8.5 s against 5.0 s).
#
#   ca_gtest_groups(<target> [PER_TEST] [PROPERTIES <name> <value> ...]
#                   [COSTS <regex> <cost> ...])
#
# The entries are named <target without "test_">.<Suite> (per suite) or
# <target without "test_">.<Suite>.<Test> (per test) and run the executable
# with --gtest_filter. Each entry writes GoogleTest's own report of its
# tests to <build>/test-results/<entry name>.json (scripts/count_tests.py
# adds them up). PROPERTIES go to every entry; COSTS give an entry
# whose gtest name (Suite or Suite.Test) matches <regex> that COST, the
# first match winning, so that ctest starts the long entries first even
# before it has timed a run of its own.
#
# The tests are listed after each link of the executable (the list is an
# output of the build, made from the executable), and ctest reads that list
# through the directory's TEST_INCLUDE_FILES. The list is written afresh
# every time, so a removed suite leaves no entry behind. A listing that
# fails fails the build and leaves no list; ctest then shows one failing
# entry instead of quietly running nothing. An entry whose filter selects
# no test fails as well (this GoogleTest has no option for it, so the
# entry fails on the summary line of an empty run). A disabled test is
# listed like any other, so scripts/count_tests.py counts it as never run.
#
# Run as a script (cmake -D CA_PARAMS=<file> -P gtest_groups.cmake), the
# same file lists the tests of one executable; see the end of this file.

# One value as a bracket argument, for the generated CMake files: taken
# literally whatever it holds.
function(_ca_gtest_bracket OUT VALUE)
    set(EQ "=")
    while(VALUE MATCHES "\\]${EQ}\\]")
        string(APPEND EQ "=")
    endwhile()
    set(${OUT} "[${EQ}[${VALUE}]${EQ}]" PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)

set(CA_GTEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(_ca_gtest_list_literal OUT)
    set(TEXT "")
    foreach(V IN LISTS ARGN)
        _ca_gtest_bracket(Q "${V}")
        string(APPEND TEXT " ${Q}")
    endforeach()
    set(${OUT} "${TEXT}" PARENT_SCOPE)
endfunction()

function(ca_gtest_groups TARGET)
    cmake_parse_arguments(G "PER_TEST" "" "PROPERTIES;COSTS" ${ARGN})
    if(G_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "ca_gtest_groups(${TARGET}): unknown arguments ${G_UNPARSED_ARGUMENTS}")
    endif()
    list(LENGTH G_PROPERTIES N)
    math(EXPR ODD "${N} % 2")
    list(LENGTH G_COSTS M)
    math(EXPR ODD2 "${M} % 2")
    if(ODD OR ODD2)
        message(FATAL_ERROR "ca_gtest_groups(${TARGET}): PROPERTIES and COSTS take pairs")
    endif()
    string(REGEX REPLACE "^test_" "" PREFIX ${TARGET})
    set(DIR ${CMAKE_CURRENT_BINARY_DIR}/gtest_groups)
    set(PARAMS ${DIR}/${TARGET}.params.cmake)
    set(LIST ${DIR}/${TARGET}.tests.cmake)
    set(INCLUDE ${DIR}/${TARGET}.include.cmake)
    if(G_PER_TEST)
        set(MODE test)
    else()
        set(MODE suite)
    endif()
    _ca_gtest_list_literal(PROPS ${G_PROPERTIES})
    _ca_gtest_list_literal(COSTS ${G_COSTS})
    # What the listing needs; regenerated (and the list made again) when it changes.
    file(GENERATE OUTPUT ${PARAMS} CONTENT
"set(CA_EXE [==[$<TARGET_FILE:${TARGET}>]==])
set(CA_PREFIX [==[${PREFIX}]==])
set(CA_MODE ${MODE})
set(CA_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(CA_LIST [==[${LIST}]==])
set(CA_RESULTS [==[${CMAKE_BINARY_DIR}/test-results]==])
set(CA_PROPERTIES${PROPS})
set(CA_COSTS${COSTS})
")
    add_custom_command(
        OUTPUT ${LIST}
        COMMAND ${CMAKE_COMMAND} -D CA_PARAMS=${PARAMS} -P ${CA_GTEST_GROUPS_SCRIPT}
        DEPENDS ${TARGET} ${PARAMS} ${CA_GTEST_GROUPS_SCRIPT}
        COMMENT "Listing the tests of ${TARGET}"
        VERBATIM)
    add_custom_target(${TARGET}_tests ALL DEPENDS ${LIST})
    # An executable that was never listed (not built, or its listing failed)
    # is one failing entry that says so.
    file(WRITE ${INCLUDE}
"if(EXISTS [==[${LIST}]==])
    include([==[${LIST}]==])
else()
    add_test([==[${PREFIX}.NOT_LISTED]==] [==[${LIST}]==])
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${INCLUDE})
endfunction()

else()

# Script mode: list the tests of CA_EXE and write CA_LIST.
include(${CA_PARAMS})
file(REMOVE ${CA_LIST})
execute_process(
    COMMAND ${CA_EXE} --gtest_list_tests
    WORKING_DIRECTORY ${CA_WORKDIR}
    TIMEOUT 60
    RESULT_VARIABLE RC
    OUTPUT_VARIABLE OUT
    ERROR_VARIABLE ERR)
if(NOT RC EQUAL 0)
    message(FATAL_ERROR "${CA_EXE} --gtest_list_tests failed (${RC}):\n${OUT}${ERR}")
endif()

# "Suite." then "  Test" lines; a parameterised one carries a "# GetParam() = ..."
# comment, which may hold any character, so comments go first, and with them
# whatever would split or group a CMake list.
string(REGEX REPLACE "#[^\n]*" "" OUT "${OUT}")
string(REGEX REPLACE "[][;\\\\]" " " OUT "${OUT}")
string(REPLACE "\n" ";" LINES "${OUT}")
set(GROUPS "")
set(SUITE "")
set(COUNT 0)
foreach(L IN LISTS LINES)
    string(REGEX REPLACE "[ \t\r]+$" "" L "${L}")
    if(L MATCHES "^([A-Za-z0-9_/]+)\\.$")
        set(SUITE ${CMAKE_MATCH_1})
        if(CA_MODE STREQUAL "suite")
            list(APPEND GROUPS ${SUITE})
        endif()
    elseif(L MATCHES "^  ([A-Za-z0-9_/]+)$")
        if(SUITE STREQUAL "")
            message(FATAL_ERROR "${CA_EXE} --gtest_list_tests: the test ${CMAKE_MATCH_1} comes before any suite")
        endif()
        math(EXPR COUNT "${COUNT} + 1")
        if(CA_MODE STREQUAL "test")
            list(APPEND GROUPS ${SUITE}.${CMAKE_MATCH_1})
        endif()
    endif()
    # Anything else is the executable's own start-up text (gtest_main's banner).
endforeach()
if(COUNT EQUAL 0)
    message(FATAL_ERROR "${CA_EXE} --gtest_list_tests listed no test:\n${OUT}${ERR}")
endif()

set(PROPS "")
foreach(P IN LISTS CA_PROPERTIES)
    _ca_gtest_bracket(Q "${P}")
    string(APPEND PROPS " ${Q}")
endforeach()
_ca_gtest_bracket(EXE "${CA_EXE}")
_ca_gtest_bracket(WORKDIR "${CA_WORKDIR}")
list(LENGTH CA_COSTS NCOSTS)
set(TEXT "# Made from ${CA_EXE} --gtest_list_tests: ${COUNT} tests.\n")
foreach(G IN LISTS GROUPS)
    _ca_gtest_bracket(NAME "${CA_PREFIX}.${G}")
    # A file name of the entry's name: a parameterised name holds slashes.
    string(REGEX REPLACE "[^A-Za-z0-9_.-]" "-" FILE "${CA_PREFIX}.${G}")
    _ca_gtest_bracket(REPORT "--gtest_output=json:${CA_RESULTS}/${FILE}.json")
    if(CA_MODE STREQUAL "suite")
        _ca_gtest_bracket(FILTER "--gtest_filter=${G}.*")
    else()
        _ca_gtest_bracket(FILTER "--gtest_filter=${G}")
    endif()
    string(APPEND TEXT "add_test(${NAME} ${EXE} ${FILTER} ${REPORT})\n"
        "set_tests_properties(${NAME} PROPERTIES WORKING_DIRECTORY ${WORKDIR}"
        " FAIL_REGULAR_EXPRESSION [==[[^0-9]0 tests from 0 test suites ran]==]${PROPS})\n")
    set(I 0)
    while(I LESS NCOSTS)
        list(GET CA_COSTS ${I} RE)
        math(EXPR J "${I} + 1")
        list(GET CA_COSTS ${J} COST)
        if(G MATCHES "${RE}")
            string(APPEND TEXT "set_tests_properties(${NAME} PROPERTIES COST ${COST})\n")
            break()
        endif()
        math(EXPR I "${I} + 2")
    endwhile()
endforeach()
# Written whole at the end: a failed listing leaves no list at all.
file(WRITE ${CA_LIST}.part "${TEXT}")
file(RENAME ${CA_LIST}.part ${CA_LIST})

endif()
