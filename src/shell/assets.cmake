# The page, compiled in: a host tool compresses every file of web/dist into one
# blob and a sorted key table (library zv_assets). The build fails with a clear
# message when the page has not been built (./dev build does it).
set(ZV_WEB_DIST "${CMAKE_SOURCE_DIR}/web/dist")
add_executable(zv_embed_assets "${CMAKE_SOURCE_DIR}/src/shell/tools/embed_assets.cpp")
target_link_libraries(zv_embed_assets PRIVATE PkgConfig::BROTLI Threads::Threads)

file(GLOB_RECURSE _zv_dist_files CONFIGURE_DEPENDS "${ZV_WEB_DIST}/*")
set(_zv_gen "${CMAKE_BINARY_DIR}/generated/assets")
add_custom_command(
  OUTPUT "${_zv_gen}/assets_table.cpp" "${_zv_gen}/assets.bin"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_zv_gen}"
  COMMAND zv_embed_assets "${ZV_WEB_DIST}" "${_zv_gen}/assets_table.cpp" "${_zv_gen}/assets.bin"
  DEPENDS zv_embed_assets ${_zv_dist_files}
  COMMENT "Embedding the page from web/dist"
  VERBATIM)
add_library(zv_assets STATIC "${_zv_gen}/assets_table.cpp")
target_link_libraries(zv_assets PUBLIC zv_shell)
set_source_files_properties("${_zv_gen}/assets_table.cpp" PROPERTIES OBJECT_DEPENDS "${_zv_gen}/assets.bin")
