# A quicker whole build for the test run (the ci preset, and the Windows build
# when scripts/test.sh runs it): each library precompiles the toolkit headers
# its files share (the standard library, Qt). Off in the developer's builds,
# where the compiler cache serves every file that did not change (it passes
# over a precompiled header). The test executables keep plain headers: GCC 12
# warns of bounds its own string code never crosses when a test file is
# compiled against one (-Warray-bounds), which -Werror would make an error.
option(TESSAL_QUICK_BUILD "Precompiled toolkit headers, for a whole build from scratch" OFF)

set(TESSAL_PCH_STD <algorithm> <array> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
    <optional> <string> <string_view> <thread> <utility> <vector>)
set(TESSAL_PCH_QT <QByteArray> <QDir> <QFile> <QFileInfo> <QRegularExpression> <QString> <QStringList>)
set(TESSAL_PCH_WIDGETS <QApplication> <QLabel> <QPushButton> <QVBoxLayout> <QWidget>)

# What each library's files may include: the platform layer sees no Qt.
set(TESSAL_PCH_TARGETS
  "tessal_platform:STD" "tessal_platform_sim:STD" "tessal_platform_win32:STD"
  "tessal_core:STD,QT" "tessal_powerscribe:STD,QT" "tessal_features:STD,QT"
  "tessal_ui:STD,QT,WIDGETS" "tessal_app:STD,QT,WIDGETS")

function(tessal_quick_build)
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
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()
