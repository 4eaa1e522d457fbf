# The version resource of the Windows programs: what Explorer's Properties,
# the installer and a signature check show as product, version and copyright;
# and the application's icon.
enable_language(RC)

function(norvane_version_info target description)
  set(NORVANE_PROGRAM ${target})
  set(NORVANE_FILE_DESCRIPTION "${description}")
  # Made from the SVG by scripts/dev/make-icons.
  set(NORVANE_ICON_FILE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/norvane.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${NORVANE_ICON_FILE})
endfunction()

norvane_version_info(norvane-flash "Norvane Controller Updater (terminal)")
if(TARGET norvane-updater)
  norvane_version_info(norvane-updater "Norvane Controller Updater")
endif()
