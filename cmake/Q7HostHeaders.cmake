# A cross build for Windows takes the header-only libraries (the command line
# parser, JSON, LV2) from the build machine, but its compiler must not search
# the build machine's /usr/include as a whole (the C library's headers are
# there). So each library's folder alone is linked into a folder of the build
# tree, and the packages' configurations found first point there.
set(Q7_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers/include)
foreach(dir CLI nlohmann lv2)
  if(NOT EXISTS ${Q7_HOST_HEADERS}/${dir} AND EXISTS /usr/include/${dir})
    file(MAKE_DIRECTORY ${Q7_HOST_HEADERS})
    file(CREATE_LINK /usr/include/${dir} ${Q7_HOST_HEADERS}/${dir} SYMBOLIC)
  endif()
endforeach()

function(q7_host_package name target version)
  set(dir ${CMAKE_BINARY_DIR}/host-headers/cmake/${name})
  file(WRITE ${dir}/${name}Config.cmake
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${Q7_HOST_HEADERS})\n"
    "endif()\n")
  file(WRITE ${dir}/${name}ConfigVersion.cmake
    "set(PACKAGE_VERSION ${version})\n"
    "set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
    "if(PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION)\n"
    "  set(PACKAGE_VERSION_EXACT TRUE)\n"
    "endif()\n")
  set(${name}_DIR ${dir} CACHE PATH "" FORCE)
endfunction()

# The versions Debian 12 ships.
q7_host_package(CLI11 CLI11::CLI11 2.1.2)
q7_host_package(nlohmann_json nlohmann_json::nlohmann_json 3.11.2)
