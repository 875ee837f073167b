# The tree-sitter C core and the 18 grammars, built from the npm tarballs that
# third_party/package-lock.json pins (`npm ci` in third_party, run by ./dev).
# Nothing here downloads anything; a missing folder is a set-up error.
set(ZV_NPM "${CMAKE_SOURCE_DIR}/third_party/node_modules")
set(ZV_TS_CORE "${ZV_NPM}/tree-sitter/vendor/tree-sitter/lib")
if(NOT EXISTS "${ZV_TS_CORE}/src/lib.c")
  message(FATAL_ERROR "tree-sitter sources missing: run `npm ci --ignore-scripts` in third_party (./dev build does)")
endif()

add_library(zv_tree_sitter STATIC "${ZV_TS_CORE}/src/lib.c")
target_include_directories(zv_tree_sitter SYSTEM PUBLIC "${ZV_TS_CORE}/include")
target_include_directories(zv_tree_sitter PRIVATE "${ZV_TS_CORE}/src")
target_compile_definitions(zv_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
target_compile_options(zv_tree_sitter PRIVATE -w -O2)
set_target_properties(zv_tree_sitter PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)

# zv_grammar(name dir): one object library per grammar. Its scanner must see
# the grammar's own src/tree_sitter/parser.h, not the core's headers.
set(ZV_GRAMMAR_OBJECTS)
function(zv_grammar name dir)
  set(_src "${ZV_NPM}/${dir}/src")
  if(NOT EXISTS "${_src}/parser.c")
    message(FATAL_ERROR "grammar ${name} missing at ${_src}: run `npm ci --ignore-scripts` in third_party")
  endif()
  set(_files "${_src}/parser.c")
  if(EXISTS "${_src}/scanner.c")
    list(APPEND _files "${_src}/scanner.c")
  endif()
  add_library(zv_grammar_${name} OBJECT ${_files})
  target_include_directories(zv_grammar_${name} BEFORE PRIVATE "${_src}")
  # Generated tables: warnings say nothing useful, and -O2 keeps lexing fast.
  target_compile_options(zv_grammar_${name} PRIVATE -w -O2)
  set_target_properties(zv_grammar_${name} PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
  set(ZV_GRAMMAR_OBJECTS ${ZV_GRAMMAR_OBJECTS} $<TARGET_OBJECTS:zv_grammar_${name}> PARENT_SCOPE)
endfunction()

zv_grammar(rust       tree-sitter-rust)
zv_grammar(javascript tree-sitter-javascript)
zv_grammar(typescript tree-sitter-typescript/typescript)
zv_grammar(tsx        tree-sitter-typescript/tsx)
zv_grammar(python     tree-sitter-python)
zv_grammar(json       tree-sitter-json)
zv_grammar(go         tree-sitter-go)
zv_grammar(c          tree-sitter-c)
zv_grammar(cpp        tree-sitter-cpp)
zv_grammar(java       tree-sitter-java)
zv_grammar(ruby       tree-sitter-ruby)
zv_grammar(php        tree-sitter-php/php)
zv_grammar(bash       tree-sitter-bash)
zv_grammar(yaml       @tree-sitter-grammars/tree-sitter-yaml)
zv_grammar(toml       @tree-sitter-grammars/tree-sitter-toml)
zv_grammar(html       tree-sitter-html)
zv_grammar(css        tree-sitter-css)
zv_grammar(sql        @derekstride/tree-sitter-sql)
add_library(zv_grammars STATIC ${ZV_GRAMMAR_OBJECTS})
set_target_properties(zv_grammars PROPERTIES LINKER_LANGUAGE C)

# The highlight queries, compiled in: one generated source holding each file's
# bytes. The order of the list is the order of the languages' queries.
set(ZV_HIGHLIGHT_QUERIES
  rust=tree-sitter-rust/queries/highlights.scm
  javascript=tree-sitter-javascript/queries/highlights.scm
  typescript=tree-sitter-typescript/queries/highlights.scm
  python=tree-sitter-python/queries/highlights.scm
  json=tree-sitter-json/queries/highlights.scm
  go=tree-sitter-go/queries/highlights.scm
  c=tree-sitter-c/queries/highlights.scm
  cpp=tree-sitter-cpp/queries/highlights.scm
  java=tree-sitter-java/queries/highlights.scm
  ruby=tree-sitter-ruby/queries/highlights.scm
  php=tree-sitter-php/queries/highlights.scm
  bash=tree-sitter-bash/queries/highlights.scm
  yaml=@tree-sitter-grammars/tree-sitter-yaml/queries/highlights.scm
  toml=@tree-sitter-grammars/tree-sitter-toml/queries/highlights.scm
  html=tree-sitter-html/queries/highlights.scm
  css=tree-sitter-css/queries/highlights.scm
  sql=@derekstride/tree-sitter-sql/queries/highlights.scm)
set(_query_files)
foreach(_q ${ZV_HIGHLIGHT_QUERIES})
  string(REGEX REPLACE "^[^=]+=" "${ZV_NPM}/" _f "${_q}")
  list(APPEND _query_files "${_f}")
endforeach()
set(ZV_QUERIES_CPP "${CMAKE_BINARY_DIR}/generated/highlight_queries.cpp")
string(REPLACE ";" "|" _query_arg "${ZV_HIGHLIGHT_QUERIES}")
add_custom_command(
  OUTPUT "${ZV_QUERIES_CPP}"
  COMMAND ${CMAKE_COMMAND} "-DNPM=${ZV_NPM}" "-DQUERIES=${_query_arg}" "-DOUT=${ZV_QUERIES_CPP}"
          -P "${CMAKE_SOURCE_DIR}/third_party/embed_queries.cmake"
  DEPENDS ${_query_files} "${CMAKE_SOURCE_DIR}/third_party/embed_queries.cmake"
  COMMENT "Embedding the highlight queries"
  VERBATIM)
