# The widget-free libraries, and rfidctl on them, compile and link without
# Qt Widgets: no QtWidgets include folder on any of their compile lines, no
# include folder of the widget kit (ui/) or the window (window/) on rfidctl's,
# and no Qt Widgets library among rfidctl's needed libraries.
#
#   cmake -DCOMMANDS=compile_commands.json -DSOURCE=<source dir>
#         -DTARGETS="rfidtexts;..." -DPROGRAM=<rfidctl> -DREADELF=readelf -P widgetfree.cmake

file(STRINGS "${COMMANDS}" commands REGEX "\"command\": ")
# The source folder as a pattern that matches only itself.
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" source "${SOURCE}")
foreach(target IN LISTS TARGETS)
    set(seen 0)
    foreach(command IN LISTS commands)
        if(NOT command MATCHES "CMakeFiles/${target}\\.dir/")
            continue()
        endif()
        math(EXPR seen "${seen} + 1")
        if(command MATCHES "QtWidgets")
            message(SEND_ERROR "${target} compiles with Qt Widgets: ${command}")
        endif()
        if(target STREQUAL "rfidctl" AND command MATCHES "-I${source}/(ui|window)( |$)")
            message(SEND_ERROR "rfidctl compiles with the widget headers of ${SOURCE}/${CMAKE_MATCH_1}")
        endif()
    endforeach()
    # A target that is gone or renamed would pass unseen.
    if(seen EQUAL 0)
        message(SEND_ERROR "no compile line of ${target} in ${COMMANDS}")
    endif()
endforeach()

execute_process(COMMAND "${READELF}" -d "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "Qt6Core")
    message(SEND_ERROR "cannot read the needed libraries of ${PROGRAM}")
elseif(dynamic MATCHES "Qt6Widgets|Qt6Gui")
    message(SEND_ERROR "${PROGRAM} links Qt Widgets or Qt Gui")
endif()
