# The channel activity and play-position displays of the main window.
add_library(monitor_display STATIC ${CMAKE_CURRENT_LIST_DIR}/ActivityDisplay.cpp)
target_link_libraries(monitor_display PUBLIC vcl)
quorvane_warnings(monitor_display)
