# The window program in Qt. Only with NORVANE_BUILD_GUI, since it needs Qt.
add_library(norvane_updater_gui STATIC
  InfoOptions.cpp
  QtUpdaterWindow.cpp
  RefreshPicture.cpp
  StartUp.cpp
  WindowFonts.cpp)
target_include_directories(norvane_updater_gui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(norvane_updater_gui PUBLIC norvane_window_logic Qt6::Widgets)
target_compile_definitions(norvane_updater_gui PRIVATE NORVANE_VERSION="${PROJECT_VERSION}")
# The application icon's pictures (packaging/linux/icons, made by
# scripts/dev/make-icons), built in for a window started from the build folder.
set(_norvane_icon_files)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND _norvane_icon_files
       ${PROJECT_SOURCE_DIR}/packaging/linux/icons/${size}x${size}/com.norvane.updater.png)
endforeach()
qt_add_resources(norvane_updater_gui norvane_icons
  PREFIX /
  BASE ${PROJECT_SOURCE_DIR}/packaging/linux
  FILES ${_norvane_icon_files})

# On Windows the Win32 view is norvane-updater; a Qt build there is named apart.
if(WIN32)
  set(_norvane_qt_updater norvane-updater-qt)
else()
  set(_norvane_qt_updater norvane-updater)
endif()
add_executable(${_norvane_qt_updater} main.cpp)
target_link_libraries(${_norvane_qt_updater} PRIVATE norvane_updater_gui)
