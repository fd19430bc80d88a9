# Installation: the program, its desktop entry, its icon in the hicolor theme at the
# usual sizes and its manual page. The icons and the manual page are made at build
# time by two small tools, from the program's own artwork (icons.cpp) and from the same
# texts as --help (src/cli/cli.cpp), so they never drift from the program.
include(GNUInstallDirs)

set(px_icon_sizes 16 22 24 32 48 64 128 256)
add_executable(tint-roulette-icons render_icons.cpp)
target_link_libraries(tint-roulette-icons PRIVATE tintroulette_gui)
set(px_icon_files)
foreach(size IN LISTS px_icon_sizes)
  list(APPEND px_icon_files ${CMAKE_CURRENT_BINARY_DIR}/hicolor/${size}x${size}/apps/tint-roulette.png)
endforeach()
add_custom_command(OUTPUT ${px_icon_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:tint-roulette-icons> ${CMAKE_CURRENT_BINARY_DIR}/hicolor ${px_icon_sizes}
  DEPENDS tint-roulette-icons
  COMMENT "Rendering the program's icon"
  VERBATIM)

add_executable(tint-roulette-manpage make_manpage.cpp)
target_link_libraries(tint-roulette-manpage PRIVATE px_cli)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tint-roulette.1
  COMMAND tint-roulette-manpage ${CMAKE_CURRENT_BINARY_DIR}/tint-roulette.1
  DEPENDS tint-roulette-manpage
  COMMENT "Writing the manual page"
  VERBATIM)

add_custom_target(tint-roulette-desktop-files ALL DEPENDS ${px_icon_files} ${CMAKE_CURRENT_BINARY_DIR}/tint-roulette.1)

install(TARGETS tintroulette RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES tint-roulette.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tint-roulette.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
