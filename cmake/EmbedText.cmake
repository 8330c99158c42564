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
