# quorvane.exe's icon, version resource and manifest, made at build time: the icon from the SVG (rsvg-convert
# renders each size, icotool packs them into one .ico), the version from project(VERSION), whose
# single number YYYYMMDDNN becomes the four numbers Windows shows, YYYY.MM.DD.NN.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

set(QUORVANE_ICO ${CMAKE_BINARY_DIR}/windows/quorvane.ico)
set(svg ${CMAKE_SOURCE_DIR}/packaging/icons/quorvane.svg)
set(pngs)
foreach(size 16 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/windows/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
    DEPENDS ${svg} VERBATIM)
  list(APPEND pngs ${png})
endforeach()
add_custom_command(OUTPUT ${QUORVANE_ICO}
  COMMAND ${ICOTOOL} -c -o ${QUORVANE_ICO} ${pngs}
  DEPENDS ${pngs} VERBATIM)
add_custom_target(quorvane_icon DEPENDS ${QUORVANE_ICO})

string(SUBSTRING "${PROJECT_VERSION_MAJOR}" 0 4 year)
string(SUBSTRING "${PROJECT_VERSION_MAJOR}" 4 2 month)
string(SUBSTRING "${PROJECT_VERSION_MAJOR}" 6 2 day)
string(SUBSTRING "${PROJECT_VERSION_MAJOR}" 8 2 build)
math(EXPR month "${month}")  # no leading zero: the resource compiler reads 08 as octal
math(EXPR day "${day}")
math(EXPR build "${build}")
set(QUORVANE_VERSION_COMMAS "${year},${month},${day},${build}")
set(QUORVANE_VERSION_DOTS "${year}.${month}.${day}.${build}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/quorvane.manifest.in
               ${CMAKE_BINARY_DIR}/windows/quorvane.manifest @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/quorvane.rc.in
               ${CMAKE_BINARY_DIR}/windows/quorvane.rc @ONLY)
set(QUORVANE_RC ${CMAKE_BINARY_DIR}/windows/quorvane.rc)
