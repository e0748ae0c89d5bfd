# MidiTool: the engine tool that turns passing notes and controllers into sixteen channel levels.
add_library(monitor_tool STATIC ${CMAKE_CURRENT_LIST_DIR}/MidiTool.cpp)
target_include_directories(monitor_tool PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(monitor_tool PUBLIC dmusic_com win32)
quorvane_warnings(monitor_tool)
