# The Debian package: `cpack -G DEB` in the build folder writes
# q7-audio-decoder_<version>_<arch>.deb. Its library dependencies come from
# dpkg-shlibdeps (package dpkg-dev) over the installed programs and plugin.

set(CPACK_PACKAGE_NAME q7-audio-decoder)
set(CPACK_PACKAGE_VENDOR "q7 Audio Decoder")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decoder for four-band compander noise reduction")
# Lines of at most 80 columns, as the package tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Decodes recordings made through a four-band compander noise-reduction\n"
  "encoder. Each channel is split into four bands; each band's gain follows a\n"
  "control loop that models the analog circuit, and the band is expanded 1:1.5\n"
  "in dB. Comes as a window (q7-audio-decoder), a command-line decoder (q7dec)\n"
  "and LV2 and VST3 plugins for audio editors (q7-decoder.lv2,\n"
  "q7-decoder.vst3), all with identical results.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  # The Windows build ships as `cpack -G ZIP`:
  # q7-audio-decoder-<version>-win64.zip, one folder of that name inside.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "q7 Audio Decoder developers <q7@q7audiodecoder.example.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${Q7_HOMEPAGE_URL})
# The window's Qt platform plugins come with libqt6gui6, which shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Listening in the window plays through the desktop's sound server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pulseaudio)

include(CPack)
