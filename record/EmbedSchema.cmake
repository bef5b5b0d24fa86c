# cmake -DIN=schema.json -DOUT=header.inc -P EmbedSchema.cmake: the schema's
# text as a C++ raw string literal, so that the program carries the schema it
# checks records against.
file(READ "${IN}" text)
string(FIND "${text}" ")schema\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "EmbedSchema: ${IN} holds the literal's delimiter")
endif()
file(WRITE "${OUT}.new" "R\"schema(${text})schema\"\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
