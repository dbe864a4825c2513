# Builds the .kit files of the sample Sedona data folder "sedona" that ships in
# the application folder: every kit manifest app/sedona/manifests/<kit>/<kit>-<checksum>.xml
# becomes kits/<kit>/<kit>-<checksum>-<version>.kit, a zip archive holding it as "manifest.xml".

set(_zel_kit_manifest_root ${CMAKE_SOURCE_DIR}/app/sedona/manifests)
file(GLOB _zel_kit_manifests CONFIGURE_DEPENDS ${_zel_kit_manifest_root}/*/*.xml)

set(_zel_kit_outputs)
foreach(_manifest ${_zel_kit_manifests})
  get_filename_component(_kit_dir ${_manifest} DIRECTORY)
  get_filename_component(_kit ${_kit_dir} NAME)
  get_filename_component(_base ${_manifest} NAME_WE)
  file(READ ${_manifest} _text)
  string(REGEX MATCH "version=\"([0-9.]+)\"" _match "${_text}")
  set(_version ${CMAKE_MATCH_1})
  string(REGEX MATCH "checksum=\"([0-9a-f]+)\"" _match "${_text}")
  set(_checksum ${CMAKE_MATCH_1})
  if(NOT _version OR NOT _checksum OR NOT _base STREQUAL "${_kit}-${_checksum}")
    message(FATAL_ERROR "Kit manifest ${_manifest}: name, checksum or version do not match")
  endif()
  set(_stage ${CMAKE_CURRENT_BINARY_DIR}/kit-stage/${_kit})
  set(_out ${ZEL_APP_DIR}/sedona/kits/${_kit}/${_kit}-${_checksum}-${_version}.kit)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage} ${ZEL_APP_DIR}/sedona/kits/${_kit}
    COMMAND ${CMAKE_COMMAND} -E copy ${_manifest} ${_stage}/manifest.xml
    COMMAND ${CMAKE_COMMAND} -E chdir ${_stage}
            ${CMAKE_COMMAND} -E tar cf ${_out} --format=zip --mtime=2024-01-01 manifest.xml
    DEPENDS ${_manifest}
    COMMENT "Packing kit ${_kit}-${_checksum}-${_version}.kit"
    VERBATIM)
  list(APPEND _zel_kit_outputs ${_out})
endforeach()

add_custom_target(zel_sedona_kits ALL DEPENDS ${_zel_kit_outputs})
