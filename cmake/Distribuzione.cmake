# The distribution folder (target dist, in build/dist): Setup with its script, its language files
# and the licence notices, and every file the script installs.
set(ORVALIS_DIST_DIR "${CMAKE_BINARY_DIR}/dist")
set(dist_dati "${CMAKE_SOURCE_DIR}/data")

# The files setup.inf lists, in the order they are installed: name in the distribution folder.
set(dist_installati Orvalis libOrvalisRuntime.so Uninstall orvalis-script GlobalSetting.dat
  Lang_Ita.dat Lang_Eng.dat Lang_Fra.dat Lang_Deu.dat Lang_Esp.dat Lang_Chi.dat Lang_Jap.dat Lang_Rus.dat
  Lang_Ch2.dat orvalis.png Update.txt)
set(ORVALIS_DIST_FILE "")
set(n 0)
foreach(f ${dist_installati})
  math(EXPR n "${n} + 1")
  string(APPEND ORVALIS_DIST_FILE "[File${n}]\nSource=${f}\nDestination=<AppPath>${f}\n")
endforeach()
set(ORVALIS_DIST_TOTALE ${n})
configure_file("${dist_dati}/setup/setup.inf.in" "${CMAKE_BINARY_DIR}/generato/dist/setup.inf" @ONLY
  NEWLINE_STYLE CRLF)
configure_file("${dist_dati}/setup/Update.txt" "${CMAKE_BINARY_DIR}/generato/dist/Update.txt" @ONLY
  NEWLINE_STYLE CRLF)

file(GLOB dist_lingue_setup CONFIGURE_DEPENDS "${dist_dati}/setup/Lang_S_*.dat")
file(GLOB dist_lingue CONFIGURE_DEPENDS "${dist_dati}/Lang_*.dat")
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${ORVALIS_DIST_DIR}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${ORVALIS_DIST_DIR}"
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Setup> $<TARGET_FILE:Orvalis> $<TARGET_FILE:OrvalisRuntime>
          $<TARGET_FILE:Uninstall> $<TARGET_FILE:orvalis-script> "${ORVALIS_DIST_DIR}/"
  COMMAND ${CMAKE_COMMAND} -E copy ${dist_lingue_setup} ${dist_lingue} "${dist_dati}/GlobalSetting.dat"
          "${dist_dati}/setup/licenza.txt" "${dist_dati}/setup/licenza_eng.txt" "${dist_dati}/icone/orvalis.png"
          "${CMAKE_BINARY_DIR}/generato/dist/setup.inf" "${CMAKE_BINARY_DIR}/generato/dist/Update.txt"
          "${ORVALIS_DIST_DIR}/"
  DEPENDS Setup Orvalis OrvalisRuntime Uninstall orvalis-script
  COMMENT "Making the distribution folder ${ORVALIS_DIST_DIR}"
  VERBATIM)
