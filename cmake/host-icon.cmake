# Run by the Windows build (cmake -P): builds the icon painter alone in a
# small host build (cmake/icon-painter, configured when it has no cache yet),
# then paints the icon file OUTPUT.
foreach(var SOURCE_DIR HOST_BUILD_DIR GENERATOR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "host-icon.cmake needs -D${var}=...")
  endif()
endforeach()

if(NOT EXISTS ${HOST_BUILD_DIR}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/cmake/icon-painter -B ${HOST_BUILD_DIR}
                          -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
                  OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the icon painter's host build in ${HOST_BUILD_DIR} failed")
  endif()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${HOST_BUILD_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the icon painter in ${HOST_BUILD_DIR} failed")
endif()
execute_process(COMMAND ${HOST_BUILD_DIR}/tessalhub_icon ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "painting the icon failed")
endif()
