# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# Writes OUTPUT, a C++ file holding the page's files as byte arrays:
#   cmake -DOUTPUT=page_files.cpp -DPAGE_DIR=collect/web/page -P embed_page.cmake
# index.html is served at "/", every other file at "/NAME".
file(GLOB files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(arrays "")
set(table "")
set(n 0)
foreach(name ${files})
  file(READ ${PAGE_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  get_filename_component(ext ${name} LAST_EXT)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    set(type "application/octet-stream")
  endif()
  if(name STREQUAL "index.html")
    set(path "/")
  else()
    set(path "/${name}")
  endif()
  string(APPEND arrays "const char kFile${n}[] = {\n    ${bytes}'\\0'};\n")
  string(APPEND table "    {\"${path}\", \"${type}\", std::string_view(kFile${n}, ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
set(text "// Written by collect/web/embed_page.cmake from collect/web/page/: do not edit.
#include \"page_files.h\"

namespace dirir::collect::web {
namespace {
${arrays}}  // namespace

const PageFile kPageFiles[] = {
${table}};
const size_t kPageFileCount = ${n};

}  // namespace dirir::collect::web
")
# Rewritten only when it changes, so an unchanged page rebuilds nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
