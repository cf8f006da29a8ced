# Run after the link of each Windows program (deliverables.cmake):
#   cmake -D MAP=<linker map> -D BINARY=<program> -P runtime_check.cmake
#
# runtime/runtime.cpp takes the place of pieces of the C++ library only as
# long as the linker finds its definitions first and so never pulls the
# library's archive members that hold them. A library whose code reaches
# those pieces by other names (a new compiler) would link them beside ours
# without an error, and with them the verbose terminate handler, the
# demangler and the exception classes. The linker map names every archive
# member linked: one of those fails the build, and the program is removed
# so that the next build links it again.
set(REPLACED "vterminate|cp-demangle|functexcept|stdexcept|cow-stdexcept|bad_[a-z_]+|new_op[a-z]*|del_op[a-z]*|new_handler")
if(NOT EXISTS "${MAP}")
    file(REMOVE "${BINARY}")
    message(FATAL_ERROR "${BINARY}: no linker map at ${MAP}, so the runtime pieces cannot be checked")
endif()
file(STRINGS "${MAP}" LINES REGEX "libstdc\\+\\+\\.a\\((${REPLACED})\\.o\\)")
set(PULLED "")
foreach(L IN LISTS LINES)
    string(REGEX MATCH "libstdc\\+\\+\\.a\\(([^)]+)\\)" M "${L}")
    list(APPEND PULLED ${CMAKE_MATCH_1})
endforeach()
if(PULLED)
    list(REMOVE_DUPLICATES PULLED)
    list(JOIN PULLED " " PULLED)
    file(REMOVE "${BINARY}")
    message(FATAL_ERROR "${BINARY} links the C++ library's own ${PULLED}, which runtime/runtime.cpp "
                        "replaces: see ${MAP} for what pulled them in")
endif()
