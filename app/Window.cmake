# The window program in Qt. Only with NORVANE_BUILD_GUI, since it needs Qt.
add_library(norvane_updater_gui STATIC
  QtUpdaterWindow.cpp
  RefreshPicture.cpp
  Screenshot.cpp
  StartUp.cpp
  WindowFonts.cpp)
target_include_directories(norvane_updater_gui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(norvane_updater_gui PUBLIC norvane_window_logic Qt6::Widgets)

add_executable(norvane-updater main.cpp)
target_link_libraries(norvane-updater PRIVATE norvane_updater_gui)
