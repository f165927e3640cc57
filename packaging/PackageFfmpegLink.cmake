# Run by CPack on the staged tree: the resource folder's ffmpeg becomes a relative link to the
# ffmpeg of Debian's package, as Debian wants links within /usr to be.
set(folder ${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_REELPRESS_RESOURCE_DIR})
file(RELATIVE_PATH target ${folder} /usr/bin/ffmpeg)
set(link ${CPACK_TEMPORARY_DIRECTORY}${folder}/ffmpeg)
if(NOT IS_SYMLINK ${link})
    message(FATAL_ERROR "the staged tree has no ffmpeg link at ${link}")
endif()
file(REMOVE ${link})
file(CREATE_LINK ${target} ${link} SYMBOLIC)
