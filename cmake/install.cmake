# `cmake --install build [--prefix PREFIX]`: the program where a Linux desktop looks for it.
#
#   PREFIX/bin/halcyra                                      the program
#   PREFIX/lib/halcyra/libhalcyra-frames.so                 its web-process extension
#   PREFIX/share/icons/hicolor/SIZE/apps/IDENTIFIER.png     its icons (and scalable/ .svg)
#   PREFIX/share/applications/IDENTIFIER.desktop            its menu entry
#
# The product name, description and identifier come from config/app.json.
string(JSON HC_APP_PRODUCT_NAME GET "${HC_APP_CONFIG_JSON}" product_name)
string(JSON HC_APP_IDENTIFIER GET "${HC_APP_CONFIG_JSON}" identifier)
string(JSON HC_APP_DESCRIPTION GET "${HC_APP_CONFIG_JSON}" package description)

install(TARGETS halcyra RUNTIME DESTINATION bin)
install(TARGETS halcyra-frames LIBRARY DESTINATION ${HC_EXTENSION_FOLDER})

# icon file | hicolor size folder
set(HC_INSTALL_ICONS
  "icons/32x32.png       | 32x32"
  "icons/128x128.png     | 128x128"
  "icons/128x128@2x.png  | 256x256"
  "icons/icon.svg        | scalable")
foreach(row ${HC_INSTALL_ICONS})
  string(REGEX REPLACE "[ ]+" "" row "${row}")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 file)
  list(GET row 1 size)
  get_filename_component(extension ${file} LAST_EXT)
  install(FILES ${CMAKE_SOURCE_DIR}/${file} DESTINATION share/icons/hicolor/${size}/apps
    RENAME ${HC_APP_IDENTIFIER}${extension})
endforeach()

# The entry names the installed program by its path, as the install prefix has it.
install(CODE "
  set(program \"\${CMAKE_INSTALL_PREFIX}/bin/halcyra\")
  set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/${HC_APP_IDENTIFIER}.desktop\")
  message(STATUS \"Installing: \${entry}\")
  file(WRITE \${entry} \"[Desktop Entry]
Type=Application
Name=${HC_APP_PRODUCT_NAME}
Comment=${HC_APP_DESCRIPTION}
Exec=\\\"\${program}\\\"
Icon=${HC_APP_IDENTIFIER}
Terminal=false
Categories=Game;
\")")
