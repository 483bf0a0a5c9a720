# Run by the Windows build (cmake -P): builds the icon painter in the host
# build, configuring that with the default preset when it has no cache yet,
# then paints the icon file OUTPUT.
foreach(var SOURCE_DIR HOST_BUILD_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "host-icon.cmake needs -D${var}=...")
  endif()
endforeach()

if(NOT EXISTS ${HOST_BUILD_DIR}/CMakeCache.txt)
  if(NOT HOST_BUILD_DIR STREQUAL "${SOURCE_DIR}/build/default")
    message(FATAL_ERROR "${HOST_BUILD_DIR} is not a configured host build")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --preset default WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the host build failed")
  endif()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${HOST_BUILD_DIR} --target tessalhub_icon RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the icon painter in ${HOST_BUILD_DIR} failed")
endif()
execute_process(COMMAND ${HOST_BUILD_DIR}/src/app/tessalhub_icon ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "painting the icon failed")
endif()
