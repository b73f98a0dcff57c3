# The core's sources, for the Windows build and the native one alike.
set(ENGRAVE_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/rows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/directions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lightness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/params.cpp
    ${CMAKE_CURRENT_LIST_DIR}/region.cpp)
