# The window program. Only with NORVANE_BUILD_GUI, since it needs Qt.
add_library(norvane_updater_gui STATIC
  CommandLine.cpp
  RefreshPicture.cpp
  StartUp.cpp
  TZKxUpdater.cpp
  WindowFonts.cpp)
target_include_directories(norvane_updater_gui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(norvane_updater_gui PUBLIC norvane_update Qt6::Widgets Threads::Threads)

add_executable(norvane-updater main.cpp)
target_link_libraries(norvane-updater PRIVATE norvane_updater_gui)
