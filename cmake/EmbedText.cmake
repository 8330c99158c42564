# embed_text(<out-var> <Name> <file> [<Name> <file> ...])
# Turns each text file into `extern const char k<Name>[]` (NUL-terminated) in
# a generated source whose path is appended to <out-var>. Bytes are emitted as
# numbers, so no text can break the generated C++.
function(embed_text out_var)
  set(args ${ARGN})
  set(sources)
  list(LENGTH args n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET args ${i} name)
    list(GET args ${j} file)
    set(in ${CMAKE_SOURCE_DIR}/${file})
    set(out ${CMAKE_BINARY_DIR}/embedded/${name}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${out} -DNAME=${name}
              -P ${CMAKE_SOURCE_DIR}/cmake/EmbedOne.cmake
      DEPENDS ${in} ${CMAKE_SOURCE_DIR}/cmake/EmbedOne.cmake
      COMMENT "Embedding ${file}")
    list(APPEND sources ${out})
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# embed_registry(<out-var> <array> <Name> <file> [<Name> <file> ...])
# Lists the texts embed_text made from the same arguments, so code can find
# each by its file: `const EmbeddedText <array>[]` of {name, file, text} and
# `const int <array>Count`, in a generated source appended to <out-var>.
# EmbeddedText is declared in framework/shaders/ShaderTexts.h.
function(embed_registry out_var array)
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR last "${n} - 1")
  set(externs "")
  set(rows "")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET args ${i} name)
    list(GET args ${j} file)
    string(APPEND externs "extern const char k${name}[];\n")
    string(APPEND rows "    {\"${name}\", \"${file}\", k${name}},\n")
  endforeach()
  math(EXPR count "${n} / 2")
  set(out ${CMAKE_BINARY_DIR}/embedded/${array}.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT
"// Generated from the build's list of GLSL files; do not edit.
#include \"framework/shaders/ShaderTexts.h\"

${externs}
const EmbeddedText ${array}[] = {
${rows}};
const int ${array}Count = ${count};
" @ONLY)
  set(${out_var} ${${out_var}} ${out} PARENT_SCOPE)
endfunction()

# embedded_names(<out-var> <file>...)
# The <Name> <file> pairs embed_text takes, each name made from its file's:
# the words between '_' and '.' before ".glsl", each capitalised
# ("debris_tiles.vert.glsl" is DebrisTilesVert, so kDebrisTilesVert).
function(embedded_names out_var)
  set(pairs)
  foreach(file ${ARGN})
    get_filename_component(base ${file} NAME)
    string(REGEX REPLACE "\\.glsl$" "" base ${base})
    string(REGEX REPLACE "[._]" ";" words ${base})
    set(name "")
    foreach(word ${words})
      string(SUBSTRING ${word} 0 1 first)
      string(SUBSTRING ${word} 1 -1 rest)
      string(TOUPPER ${first} first)
      string(APPEND name ${first}${rest})
    endforeach()
    list(APPEND pairs ${name} ${file})
  endforeach()
  set(${out_var} ${pairs} PARENT_SCOPE)
endfunction()
