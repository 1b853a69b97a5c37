# The translation file against the sources, as lupdate and lrelease see it:
# lupdate run on a copy must find nothing to add or drop (every marked text
# of the sources is in the file, no text is left that the sources lost), and
# lrelease must find every message finished.
#
#   cmake -DLUPDATE=... -DLRELEASE=... -DTS=rfid_en.ts -DSOURCES=list-file
#         "-DOPTIONS=-locations;none;-no-obsolete" -DWORK=dir -P complete.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${TS} NAME)
set(copy ${WORK}/${name})
file(COPY_FILE ${TS} ${copy})
execute_process(COMMAND ${LUPDATE} ${OPTIONS} @${SOURCES} -ts ${copy}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed (${status}):\n${out}${err}")
endif()
file(READ ${TS} before)
file(READ ${copy} after)
if(NOT before STREQUAL after)
    string(REGEX MATCH "Found [^\n]*" found "${out}")
    string(REGEX MATCH "Removed [^\n]*" removed "${out}")
    message(FATAL_ERROR "${TS} is behind the sources (${found}; ${removed}): run "
        "'cmake --build <build> --target update_translations' and translate the new texts")
endif()
execute_process(COMMAND ${LRELEASE} ${copy} -qm ${WORK}/check.qm
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lrelease failed (${status})")
endif()
string(REGEX MATCH "\\(([0-9]+) finished and ([0-9]+) unfinished\\)" counts "${out}")
if(NOT counts)
    message(FATAL_ERROR "lrelease said nothing of finished and unfinished messages")
endif()
if(NOT CMAKE_MATCH_2 EQUAL 0 OR out MATCHES "Ignored")
    message(FATAL_ERROR "${TS}: ${CMAKE_MATCH_2} unfinished message(s), or untranslated ones "
        "ignored: every text needs its English")
endif()
