# Which package folders count as the stand-in packages: the committed folder
# and byte-identical copies of it do; a folder where any package differs or is
# missing does not.
#   cmake -DSOURCE_DIR=<project root> -DWORK_DIR=<empty scratch folder> -P StandInDetection.cmake
include("${SOURCE_DIR}/firmware/StandInPackages.cmake")
set(own "${SOURCE_DIR}/firmware/packages")
set(names zks310-6.1.1.lz86 zkm420-6.0.0.lz86 ram-loader.lz86)

function(expect_flag dir expected what)
  norvane_firmware_is_stand_in("${dir}" "${own}" "${names}" flag)
  if(NOT flag STREQUAL expected)
    message(FATAL_ERROR "${what}: stand-in flag ${flag}, expected ${expected}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/copy" "${WORK_DIR}/changed" "${WORK_DIR}/partial")
foreach(name IN LISTS names)
  file(COPY "${own}/${name}" DESTINATION "${WORK_DIR}/copy")
  file(COPY "${own}/${name}" DESTINATION "${WORK_DIR}/changed")
endforeach()
file(COPY "${own}/zks310-6.1.1.lz86" "${own}/zkm420-6.0.0.lz86" DESTINATION "${WORK_DIR}/partial")
file(APPEND "${WORK_DIR}/changed/ram-loader.lz86" "x")

expect_flag("${own}" 1 "the committed folder")
expect_flag("${WORK_DIR}/copy" 1 "a copy of the committed folder")
expect_flag("${WORK_DIR}/changed" 0 "a folder with one package changed")
expect_flag("${WORK_DIR}/partial" 0 "a folder missing one package")
file(REMOVE_RECURSE "${WORK_DIR}")
