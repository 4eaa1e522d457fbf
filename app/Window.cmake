# The window program in Qt. Only with NORVANE_BUILD_GUI, since it needs Qt.
add_library(norvane_updater_gui STATIC
  QtUpdaterWindow.cpp
  RefreshPicture.cpp
  StartUp.cpp
  WindowFonts.cpp)
target_include_directories(norvane_updater_gui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(norvane_updater_gui PUBLIC norvane_window_logic Qt6::Widgets)

# On Windows the Win32 view is norvane-updater; a Qt build there is named apart.
if(WIN32)
  set(_norvane_qt_updater norvane-updater-qt)
else()
  set(_norvane_qt_updater norvane-updater)
endif()
add_executable(${_norvane_qt_updater} main.cpp)
target_link_libraries(${_norvane_qt_updater} PRIVATE norvane_updater_gui)
