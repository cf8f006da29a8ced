# How the nine deliverables are put together.
#
# Every program folder Source/CustomAction/<name>/ holds <name>.cpp with the
# program's logic (a Run function taking argc/argv), main.cpp with the one-line
# entry, and <name>.manifest, its application manifest.
# The logic is a static library (<name>_logic) so that the tests call it in-process.
# The resources of every Windows deliverable (version, and the manifest where
# there is one) come from cmake/version.rc.in, filled in per deliverable.

set(CA_PLATFORM_DIR ${CA_SRC}/CustomAction/platform)
set(CA_COMMON_DIR ${CA_SRC}/CustomAction/common)

file(GLOB CA_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CA_PLATFORM_DIR}/*.cpp)
file(GLOB CA_COMMON_SOURCES CONFIGURE_DEPENDS ${CA_COMMON_DIR}/*.cpp)

# Product libraries built for one program bitness (64 or 32). On Windows the
# bitness is the compiler's; on the simulated machine both exist side by side.
function(ca_product_libs BITS)
    if(TARGET ca_platform${BITS})
        return()
    endif()
    if(CA_PLATFORM_SOURCES)
        add_library(ca_platform${BITS} STATIC ${CA_PLATFORM_SOURCES})
        target_compile_options(ca_platform${BITS} PRIVATE ${CA_PRODUCT_WARNINGS})
        set(SCOPE PUBLIC)
    else()
        add_library(ca_platform${BITS} INTERFACE)
        set(SCOPE INTERFACE)
    endif()
    target_include_directories(ca_platform${BITS} ${SCOPE} ${CA_SRC}/CustomAction)
    # The release number that every trace line carries (platform/traceline.h).
    target_compile_definitions(ca_platform${BITS} ${SCOPE} CA_PROGRAM_BITS=${BITS}
                               CA_PROJECT_VERSION="${PROJECT_VERSION}")
    if(CA_NATIVE)
        target_link_libraries(ca_platform${BITS} ${SCOPE} sim)
    else()
        target_link_libraries(ca_platform${BITS} ${SCOPE} advapi32 winspool setupapi cfgmgr32 msi)
    endif()
    if(CA_COMMON_SOURCES)
        add_library(ca_common${BITS} STATIC ${CA_COMMON_SOURCES})
        target_compile_options(ca_common${BITS} PRIVATE ${CA_PRODUCT_WARNINGS})
        target_link_libraries(ca_common${BITS} PUBLIC ca_platform${BITS})
    else()
        add_library(ca_common${BITS} INTERFACE)
        target_link_libraries(ca_common${BITS} INTERFACE ca_platform${BITS})
    endif()
    # The C++ runtime pieces every Windows deliverable links in place of the
    # library's (runtime/runtime.cpp says why). On the simulated machine only
    # their own test links them: the other suites keep the host's runtime.
    add_library(ca_runtime${BITS} OBJECT ${CA_SRC}/CustomAction/runtime/runtime.cpp)
    target_compile_options(ca_runtime${BITS} PRIVATE ${CA_PRODUCT_WARNINGS})
    target_link_libraries(ca_runtime${BITS} PUBLIC ca_platform${BITS})
endfunction()

# ca_resources(<target> <file name> <VFT_APP|VFT_DLL> <description> [<manifest>]):
# writes the deliverable's .rc from the template and compiles it in.
function(ca_resources TARGET FILE_NAME FILE_TYPE DESCRIPTION)
    set(MANIFEST "${ARGN}")
    set(CA_RC_VERSION_NUMBERS)
    foreach(PART MAJOR MINOR PATCH TWEAK)
        if(PROJECT_VERSION_${PART} STREQUAL "")
            list(APPEND CA_RC_VERSION_NUMBERS 0)
        else()
            list(APPEND CA_RC_VERSION_NUMBERS ${PROJECT_VERSION_${PART}})
        endif()
    endforeach()
    list(JOIN CA_RC_VERSION_NUMBERS "," CA_RC_VERSION_COMMAS)
    list(JOIN CA_RC_VERSION_NUMBERS "." CA_RC_FILE_VERSION)
    set(CA_RC_PRODUCT_VERSION ${PROJECT_VERSION})
    set(CA_RC_FILE_TYPE ${FILE_TYPE})
    set(CA_RC_FILE_NAME ${FILE_NAME})
    get_filename_component(CA_RC_INTERNAL_NAME ${FILE_NAME} NAME_WE)
    set(CA_RC_DESCRIPTION ${DESCRIPTION})
    # A double quote would end the resource string early.
    foreach(V CA_COMPANY_NAME CA_LEGAL_COPYRIGHT CA_PRODUCT_NAME CA_RC_DESCRIPTION)
        if("${${V}}" MATCHES "\"")
            message(FATAL_ERROR "${V} must not contain a double quote: ${${V}}")
        endif()
    endforeach()
    if(MANIFEST)
        set(CA_RC_MANIFEST "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${MANIFEST}\"")
    else()
        set(CA_RC_MANIFEST "")
    endif()
    set(RC ${CMAKE_BINARY_DIR}/resources/${CA_RC_INTERNAL_NAME}.rc)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${RC} @ONLY)
    target_sources(${TARGET} PRIVATE ${RC})
    if(MANIFEST)
        set_property(SOURCE ${RC} APPEND PROPERTY OBJECT_DEPENDS ${MANIFEST})
    endif()
endfunction()

# ca_link_runtime(<target>): the runtime pieces compiled into a Windows
# deliverable, as its last source: the link line then holds its objects,
# its resources and the runtime pieces in that order with every generator
# (the objects of an object library go first with Ninja), and the
# deliverable keeps its bytes. cmake/runtime_check.cmake reads the linker
# map after each link. ca_runtime<bits> remains for the tests and the
# benchmark.
function(ca_link_runtime TARGET)
    target_sources(${TARGET} PRIVATE ${CA_SRC}/CustomAction/runtime/runtime.cpp)
    # The build fails if the library's own copies were linked after all.
    add_custom_command(TARGET ${TARGET} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D MAP=${CMAKE_BINARY_DIR}/map/${TARGET}.map -D BINARY=$<TARGET_FILE:${TARGET}>
                -P ${CMAKE_SOURCE_DIR}/cmake/runtime_check.cmake
        VERBATIM)
endfunction()

# ca_program(<name> <x64|x86> <what it does>): one windowless program.
function(ca_program NAME ARCH DESCRIPTION)
    set(DIR ${CA_SRC}/CustomAction/${NAME})
    if(NOT EXISTS ${DIR}/main.cpp)
        message(FATAL_ERROR "deliverable ${NAME} (deliverables.txt): ${DIR}/main.cpp is missing")
    endif()
    if(CA_TARGET STREQUAL "win32" AND NOT ARCH STREQUAL "x86")
        return()   # the win32 tree holds only the deliverables that ship as x86
    endif()
    if(ARCH STREQUAL "x64" OR CA_TARGET STREQUAL "win64")
        set(BITS 64)
    else()
        set(BITS 32)
    endif()
    if(CA_NATIVE AND ARCH STREQUAL "x86")
        set(BITS 32)
    endif()
    ca_product_libs(${BITS})
    file(GLOB LOGIC CONFIGURE_DEPENDS ${DIR}/*.cpp)
    list(REMOVE_ITEM LOGIC ${DIR}/main.cpp)
    add_library(${NAME}_logic STATIC ${LOGIC})
    target_include_directories(${NAME}_logic PUBLIC ${DIR})
    target_compile_options(${NAME}_logic PRIVATE ${CA_PRODUCT_WARNINGS})
    target_link_libraries(${NAME}_logic PUBLIC ca_common${BITS})

    add_executable(${NAME} ${DIR}/main.cpp)
    target_compile_options(${NAME} PRIVATE ${CA_PRODUCT_WARNINGS})
    target_link_libraries(${NAME} PRIVATE ${NAME}_logic)
    if(NOT CA_NATIVE)
        set_target_properties(${NAME} PROPERTIES WIN32_EXECUTABLE ON)
        if(EXISTS ${DIR}/${NAME}.manifest)
            ca_resources(${NAME} ${NAME}.exe VFT_APP "${DESCRIPTION}" ${DIR}/${NAME}.manifest)
        else()
            ca_resources(${NAME} ${NAME}.exe VFT_APP "${DESCRIPTION}")
        endif()
        ca_link_runtime(${NAME})
    endif()
    set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# The table of the deliverables: CA_DELIVERABLES (names, in the table's
# order), and CA_DELIVERABLE_<name>_FILE / _ARCH / _DESCRIPTION.
file(STRINGS ${CMAKE_SOURCE_DIR}/deliverables.txt CA_DELIVERABLE_LINES)
set(CA_DELIVERABLES)
foreach(LINE IN LISTS CA_DELIVERABLE_LINES)
    if(LINE MATCHES "^[ \t]*(#|$)")
        continue()
    endif()
    if(NOT LINE MATCHES "^ *([a-z0-9_]+) *\\| *([a-z0-9_]+\\.(exe|dll)) *\\| *(x64|x86) *\\| *(win10|plain|none) *\\| *(.*[^ ]) *$")
        message(FATAL_ERROR "deliverables.txt: cannot read the row \"${LINE}\"")
    endif()
    list(APPEND CA_DELIVERABLES ${CMAKE_MATCH_1})
    set(CA_DELIVERABLE_${CMAKE_MATCH_1}_FILE ${CMAKE_MATCH_2})
    set(CA_DELIVERABLE_${CMAKE_MATCH_1}_ARCH ${CMAKE_MATCH_4})
    set(CA_DELIVERABLE_${CMAKE_MATCH_1}_DESCRIPTION "${CMAKE_MATCH_6}")
endforeach()

foreach(D IN LISTS CA_DELIVERABLES)
    if(CA_DELIVERABLE_${D}_FILE MATCHES "\\.exe$")
        ca_program(${D} ${CA_DELIVERABLE_${D}_ARCH} "${CA_DELIVERABLE_${D}_DESCRIPTION}")
    elseif(NOT D STREQUAL "lookupqueue")
        message(FATAL_ERROR "deliverables.txt: ${D} is a DLL, and only lookupqueue is built as one")
    endif()
endforeach()
if(NOT "lookupqueue" IN_LIST CA_DELIVERABLES)
    message(FATAL_ERROR "deliverables.txt: the row of lookupqueue is missing")
endif()

# lookupqueue: the installer DLL (x86 when shipped; x64 too for the Wine runs).
set(LQ_DIR ${CA_SRC}/CustomAction2/lookupqueue)
if(NOT EXISTS ${LQ_DIR}/lookupqueue.cpp)
    message(FATAL_ERROR "deliverable lookupqueue (deliverables.txt): ${LQ_DIR}/lookupqueue.cpp is missing")
endif()
if(CA_TARGET STREQUAL "win64")
    set(LQ_BITS 64)
else()
    set(LQ_BITS 32)
endif()
ca_product_libs(${LQ_BITS})
add_library(lookupqueue_logic STATIC ${LQ_DIR}/lookupqueue.cpp)
target_include_directories(lookupqueue_logic PUBLIC ${LQ_DIR})
target_compile_options(lookupqueue_logic PRIVATE ${CA_PRODUCT_WARNINGS})
target_link_libraries(lookupqueue_logic PUBLIC ca_platform${LQ_BITS})
if(NOT CA_NATIVE)
    if(CA_TARGET STREQUAL "win32")
        set(LQ_DEF ${LQ_DIR}/lookupqueue.def)
    else()
        set(LQ_DEF ${LQ_DIR}/lookupqueue64.def)
    endif()
    # The DLL lives in the installer's custom-action server, and nothing in
    # it may end that process: no C++ runtime error path (the programs'
    # runtime pieces end their own process), no exceptions and so no
    # std::terminate, and no C runtime start-up (whose failure paths end the
    # process too): DllMain is the entry, and the code needs nothing that
    # start-up would prepare (no static constructors, no thread-local data).
    # tests/artifacts/check.sh reads the linker map to show it.
    set(LQ_NO_EXCEPTIONS -fno-exceptions -fno-asynchronous-unwind-tables -fno-unwind-tables)
    target_compile_options(lookupqueue_logic PRIVATE ${LQ_NO_EXCEPTIONS})
    add_library(lookupqueue SHARED ${LQ_DIR}/dllmain.cpp ${LQ_DEF})
    target_compile_options(lookupqueue PRIVATE ${CA_PRODUCT_WARNINGS} ${LQ_NO_EXCEPTIONS})
    target_link_libraries(lookupqueue PRIVATE -Wl,--whole-archive lookupqueue_logic -Wl,--no-whole-archive)
    target_link_libraries(lookupqueue PRIVATE ca_platform${LQ_BITS})
    if(CA_TARGET STREQUAL "win32")
        set(LQ_ENTRY _DllMain@12)
    else()
        set(LQ_ENTRY DllMain)
    endif()
    target_link_options(lookupqueue PRIVATE -nostartfiles -Wl,--entry=${LQ_ENTRY})
    set_target_properties(lookupqueue PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    ca_resources(lookupqueue lookupqueue.dll VFT_DLL "${CA_DELIVERABLE_lookupqueue_DESCRIPTION}")
endif()
