# RPM packages for Fedora- and openSUSE-style systems, from the same install
# rules as the .debs: the same two packages, files and split. Made with
# `cpack -G RPM` (rpmbuild; on Debian the package rpm).
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE "Apache-2.0")
set(CPACK_RPM_PACKAGE_GROUP "Development/Tools")
set(CPACK_RPM_COMPRESSION_TYPE xz)
set(CPACK_RPM_FLASH_PACKAGE_NAME norvane-flash)
set(CPACK_RPM_UPDATER_PACKAGE_NAME norvane-updater)
# The package tools want the summary capitalised, without the Debian synopsis.
string(SUBSTRING "${NORVANE_FLASH_SUMMARY}" 0 1 first)
string(TOUPPER "${first}" first)
string(SUBSTRING "${NORVANE_FLASH_SUMMARY}" 1 -1 rest)
set(CPACK_RPM_FLASH_PACKAGE_SUMMARY "${first}${rest}")
string(SUBSTRING "${NORVANE_UPDATER_SUMMARY}" 0 1 first)
string(TOUPPER "${first}" first)
string(SUBSTRING "${NORVANE_UPDATER_SUMMARY}" 1 -1 rest)
set(CPACK_RPM_UPDATER_PACKAGE_SUMMARY "${first}${rest}")
set(CPACK_RPM_FLASH_PACKAGE_DESCRIPTION "${NORVANE_FLASH_DESCRIPTION}")
set(CPACK_RPM_UPDATER_PACKAGE_DESCRIPTION "${NORVANE_UPDATER_DESCRIPTION}")
# Library needs come from the programs themselves (rpmbuild's ELF scan); the
# window needs the terminal program's package for the udev rule.
set(CPACK_RPM_UPDATER_PACKAGE_REQUIRES "norvane-flash = ${PROJECT_VERSION}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog @ONLY)
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog)

# The licence is marked as one; the Debian changelog and lintian overrides
# (the install rules are shared) stay out: the RPM has its own changelog.
foreach(component IN LISTS components)
  string(TOUPPER ${component} upper)
  set(doc /usr/share/doc/norvane-${component})
  set(CPACK_RPM_${upper}_USER_FILELIST
      "%license ${doc}/LICENSE"
      "%exclude ${doc}/changelog.gz"
      "%exclude /usr/share/lintian/overrides/norvane-${component}")
endforeach()

# Folders the system's own packages own; the packages only put files in them.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/lintian /usr/share/lintian/overrides
    /usr/lib/udev /usr/lib/udev/rules.d /usr/lib/systemd /usr/lib/systemd/system /usr/lib/sysusers.d
    /usr/share/bash-completion /usr/share/bash-completion/completions
    /usr/share/applications /usr/share/metainfo
    /usr/share/icons /usr/share/icons/hicolor /usr/share/icons/hicolor/scalable
    /usr/share/icons/hicolor/scalable/apps)

# Two builds of one commit give the same package: times from
# SOURCE_DATE_EPOCH, no host name, no build-id links to other packages' trees.
set(CPACK_RPM_SPEC_MORE_DEFINE
"%define _build_id_links none
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible
%define packager ${NORVANE_DEB_MAINTAINER}")
