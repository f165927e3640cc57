# make package: a Debian package of the installed tree, under /usr. Included from
# packaging/CMakeLists.txt, after the release facts that it uses.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME reelpress)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION [[
Pick a video, name the output, press Start: Reelpress writes a four-line
bash script that runs ffmpeg and x264 with fixed settings (CRF 24, AAC at
128 kbit/s), runs it, and shows everything they print in a live log, with
a progress bar that follows x264's percentage. Stop ends every program of
the run; the log can be saved as text.]])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${REELPRESS_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, x264")
# Qt's own translations, for the standard buttons and file dialogs in the user's language;
# xdg-open, through which Open and Show in Folder reach the desktop's programs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Directories as Debian wants them, whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
# The package's ffmpeg link points at Debian's ffmpeg, whatever ffmpeg the build found.
set(CPACK_REELPRESS_RESOURCE_DIR ${CMAKE_INSTALL_LIBEXECDIR}/reelpress)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/PackageFfmpegLink.cmake)
include(CPack)
