/* A C99 caller of the installed library: build, use and release an array. */
#include <stdio.h>
#include <string.h>

#include <bit_array.h>

int main(void) {
  char text[16];
  bit_array_t embedded;
  bit_array_t* b = bit_array_create(10);
  if (b == NULL) return 1;
  bit_array_set_bit(b, 3);
  bit_array_to_str(b, text);
  if (strcmp(text, "0001000000") != 0 || bit_array_length(b) != 10) {
    fprintf(stderr, "unexpected text %s\n", text);
    return 1;
  }
  if (bit_array_alloc(&embedded, 70) == NULL) return 1;
  bit_array_rset(&embedded, 100);
  if (bit_array_length(&embedded) != 101 || !bit_array_get_bit(&embedded, 100)) return 1;
  bit_array_dealloc(&embedded);
  bit_array_free(b);
  puts("c consumer ok");
  return 0;
}
