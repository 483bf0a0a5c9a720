# Runs ui_screens offscreen for one edition and checks that it wrote PNGs;
# ui_screens itself fails when a text does not fit its widget there.
file(REMOVE_RECURSE ${OUT})
set(ENV{QT_QPA_PLATFORM} "offscreen:configfile=${SCREENS}")
set(ENV{TESSALHUB_EDITION} ${EDITION})
# 1.5: every window as on a 150 % screen.
if(DEFINED SCALE)
  set(ENV{QT_SCALE_FACTOR} ${SCALE})
endif()
execute_process(COMMAND ${EXE} ${OUT} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ui_screens failed (${rc}):\n${err}")
endif()
file(GLOB shots ${OUT}/*.png)
list(LENGTH shots count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} screenshots in ${OUT}")
endif()
# Every rail page of the edition, the settings page at full height and the
# updates card's three states.
set(required page-dashboard page-tessal page-dictation page-orbell page-log page-settings page-settings-full
    updates-card-off updates-card-idle updates-card-ready main-window tray-menu page-orbell-docked-settings
    page-orbell-docked-mini minimum-dashboard minimum-settings)
if(EDITION STREQUAL "hipaa")
  list(APPEND required page-compliance)
endif()
foreach(name ${required})
  if(NOT EXISTS ${OUT}/${name}.png)
    message(FATAL_ERROR "${name}.png is missing from ${OUT}")
  endif()
endforeach()
foreach(shot ${shots})
  file(READ ${shot} head LIMIT 8 HEX)
  file(SIZE ${shot} size)
  if(NOT head STREQUAL "89504e470d0a1a0a" OR size LESS 200)
    message(FATAL_ERROR "${shot} is not a PNG image")
  endif()
endforeach()
message(STATUS "${count} screenshots for ${EDITION}")
