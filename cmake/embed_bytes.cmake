# Writes OUT, a C++ file defining NAME (bytes of IN) and NAME##Size.
file(READ "${IN}" _hex HEX)
string(LENGTH "${_hex}" _n)
math(EXPR _bytes "${_n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _arr "${_hex}")
file(WRITE "${OUT}.tmp" "#include <cstddef>\nnamespace zv {\nextern const unsigned char ${NAME}[] = {${_arr}0x00};\nextern const std::size_t ${NAME}Size = ${_bytes};\n}  // namespace zv\n")
file(RENAME "${OUT}.tmp" "${OUT}")
