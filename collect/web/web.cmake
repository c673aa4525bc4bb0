# The web listener (status page, JSON API, metrics) is part of the collector's
# library; collect/CMakeLists.txt includes this file. Debian's cpp-httplib (a
# shared library with its pkg-config file) and nlohmann-json.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DIRIR_HTTPLIB IMPORTED_TARGET GLOBAL cpp-httplib)
find_package(nlohmann_json 3 QUIET)
if(NOT DIRIR_HTTPLIB_FOUND OR NOT nlohmann_json_FOUND)
  message(FATAL_ERROR "the collector's web listener needs cpp-httplib and nlohmann-json "
                      "(Debian: libcpp-httplib-dev nlohmann-json3-dev)")
endif()

set(DIRIR_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB DIRIR_WEB_SOURCES CONFIGURE_DEPENDS ${DIRIR_WEB_DIR}/*.cpp)
file(GLOB DIRIR_WEB_PAGE CONFIGURE_DEPENDS ${DIRIR_WEB_DIR}/page/*)
# The page's files become byte arrays in the binary: nothing is read from disk.
set(DIRIR_WEB_PAGE_CPP ${CMAKE_CURRENT_BINARY_DIR}/web/page_files.cpp)
add_custom_command(OUTPUT ${DIRIR_WEB_PAGE_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${DIRIR_WEB_PAGE_CPP} -DPAGE_DIR=${DIRIR_WEB_DIR}/page
          -P ${DIRIR_WEB_DIR}/embed_page.cmake
  DEPENDS ${DIRIR_WEB_PAGE} ${DIRIR_WEB_DIR}/embed_page.cmake
  VERBATIM COMMENT "Embedding the status page")
target_sources(dirir_collect PRIVATE ${DIRIR_WEB_SOURCES} ${DIRIR_WEB_PAGE_CPP})
target_include_directories(dirir_collect PRIVATE ${DIRIR_WEB_DIR})
target_link_libraries(dirir_collect PUBLIC PkgConfig::DIRIR_HTTPLIB nlohmann_json::nlohmann_json)
