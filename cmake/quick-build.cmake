# A quicker whole build for the test run (the ci preset, and the Windows build
# when scripts/test.sh runs it): each larger library and test executable
# precompiles the toolkit headers its files share (the standard library, Qt,
# GoogleTest). Off in the developer's builds, where the compiler cache serves
# every file that did not change (it passes over a precompiled header).
option(TESSAL_QUICK_BUILD "Precompiled toolkit headers, for a whole build from scratch" OFF)

set(TESSAL_PCH_STD <algorithm> <array> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
    <optional> <string> <string_view> <thread> <utility> <vector>)
set(TESSAL_PCH_QT <QByteArray> <QDir> <QFile> <QFileInfo> <QRegularExpression> <QString> <QStringList>)
set(TESSAL_PCH_WIDGETS <QApplication> <QLabel> <QPushButton> <QVBoxLayout> <QWidget>)
set(TESSAL_PCH_TEST <gtest/gtest.h>)

# What each target's files may include: the platform layer sees no Qt.
set(TESSAL_PCH_TARGETS
  "tessal_platform:STD" "tessal_platform_sim:STD" "tessal_platform_win32:STD"
  "platform_tests:STD,TEST" "platform_win32_tests:STD,TEST"
  "tessal_core:STD,QT" "tessal_powerscribe:STD,QT" "tessal_features:STD,QT"
  "core_tests:STD,QT,TEST" "powerscribe_tests:STD,QT,TEST" "features_tests:STD,QT,TEST"
  "tessal_ui:STD,QT,WIDGETS" "tessal_app:STD,QT,WIDGETS"
  "ui_tests:STD,QT,WIDGETS,TEST" "app_tests:STD,QT,WIDGETS,TEST" "tray_app_tests:STD,QT,WIDGETS,TEST")

function(tessal_precompile_headers)
  if(NOT TESSAL_QUICK_BUILD)
    return()
  endif()
  foreach(entry IN LISTS TESSAL_PCH_TARGETS)
    string(REGEX REPLACE "[:,]" ";" entry "${entry}")
    list(POP_FRONT entry target)
    if(NOT TARGET ${target})
      continue()
    endif()
    set(headers)
    foreach(group IN LISTS entry)
      list(APPEND headers ${TESSAL_PCH_${group}})
    endforeach()
    # A header is precompiled only ahead of everything else, so a file the
    # target forces into each source (-include) joins the precompiled one.
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options)
      set(kept)
      set(forced FALSE)
      foreach(option IN LISTS options)
        if(forced)
          list(APPEND headers "${option}")
          set(forced FALSE)
        elseif(option STREQUAL "-include")
          set(forced TRUE)
        else()
          list(APPEND kept "${option}")
        endif()
      endforeach()
      set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "${kept}")
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()
