# The widget-free libraries, and rfidctl on them, compile and link without
# Qt Widgets: no QtWidgets include folder on any of their compile lines, no
# include folder of the widget kit (ui/) or the window (window/) on rfidctl's,
# and no Qt Widgets library among rfidctl's needed libraries. The site's
# networking and register stay in the site module: the window's targets
# compile without site/ and Qt SQL, and neither the window nor rfidctl needs
# the MQTT client, OpenSSL, SQLite or Qt SQL, which the module does.
#
#   cmake -DCOMMANDS=compile_commands.json -DSOURCE=<source dir>
#         -DTARGETS="rfidtexts;..." -DPROGRAM=<rfidctl> -DWINDOW_TARGETS="rfidwindow;..."
#         -DWINDOW=<rfid> -DMODULE=<site.so> -DREADELF=readelf -P widgetfree.cmake

file(STRINGS "${COMMANDS}" commands REGEX "\"command\": ")
# The source folder as a pattern that matches only itself.
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" source "${SOURCE}")
# The compile lines of target; a target that is gone or renamed would pass unseen.
function(compile_lines target out)
    set(lines)
    foreach(command IN LISTS commands)
        if(command MATCHES "CMakeFiles/${target}\\.dir/")
            list(APPEND lines "${command}")
        endif()
    endforeach()
    if(NOT lines)
        message(SEND_ERROR "no compile line of ${target} in ${COMMANDS}")
    endif()
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# A compile line of targets that matches pattern is refused: it compiles with what.
function(refuse_lines targets pattern what)
    foreach(target IN LISTS targets)
        compile_lines(${target} lines)
        foreach(command IN LISTS lines)
            if(command MATCHES "${pattern}")
                message(SEND_ERROR "${target} compiles with ${what}: ${command}")
            endif()
        endforeach()
    endforeach()
endfunction()

refuse_lines("${TARGETS}" "QtWidgets" "Qt Widgets")
refuse_lines(rfidctl "-I${source}/(ui|window)( |$)" "the widget headers of ui/ or window/")
refuse_lines("${WINDOW_TARGETS}" "-I${source}/site( |$)|QtSql" "the site's headers or Qt SQL")

# The libraries the site module brings.
set(site_libraries "libpaho-mqtt[^]]*|libssl[^]]*|libcrypto[^]]*|libsqlite3[^]]*|libQt6Sql[^]]*")
function(needed file out)
    execute_process(COMMAND "${READELF}" -d "${file}" OUTPUT_VARIABLE dynamic
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT dynamic MATCHES "Qt6Core")
        message(SEND_ERROR "cannot read the needed libraries of ${file}")
    endif()
    set(${out} "${dynamic}" PARENT_SCOPE)
endfunction()

needed("${PROGRAM}" dynamic)
if(dynamic MATCHES "Qt6Widgets|Qt6Gui")
    message(SEND_ERROR "${PROGRAM} links Qt Widgets or Qt Gui")
endif()
foreach(program IN ITEMS "${PROGRAM}" "${WINDOW}")
    needed("${program}" dynamic)
    if(dynamic MATCHES "${site_libraries}")
        message(SEND_ERROR "${program} needs ${CMAKE_MATCH_0}, which only the site module may")
    endif()
endforeach()
# The module does need them: the pattern above finds what it looks for.
needed("${MODULE}" dynamic)
foreach(library IN ITEMS libpaho-mqtt libQt6Sql libsqlite3)
    if(NOT dynamic MATCHES "${library}")
        message(SEND_ERROR "${MODULE} does not need ${library}")
    endif()
endforeach()
