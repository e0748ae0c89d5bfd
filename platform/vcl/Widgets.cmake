# The class library's widget side over Qt Widgets: the real dialogs, the image control and the Japanese
# font fallback.
add_library(vcl STATIC
  ${CMAKE_CURRENT_LIST_DIR}/QtDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Fonts.cpp)
target_link_libraries(vcl PUBLIC vcl_core Qt6::Widgets)
quorvane_warnings(vcl)
