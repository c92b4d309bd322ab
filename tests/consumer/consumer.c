/* A C99 caller of the installed library: build, use and release arrays, reaching every family
 * whose code once needed the C++ runtime (copying, shifts, interleaving, decimal text). */
#include <bit_array.h>
#include <stdio.h>
#include <string.h>

static int fails = 0;

static void expect_text(const char* what, const char* got, const char* want) {
  if (strcmp(got, want) != 0) {
    fprintf(stderr, "%s: got %s, want %s\n", what, got, want);
    fails = 1;
  }
}

int main(void) {
  char text[200];
  bit_array_t embedded;
  bit_array_t* b = bit_array_create(10);
  bit_array_t* c = bit_array_create(10);
  bit_array_t* d = bit_array_create(0);
  if (b == NULL || c == NULL || d == NULL) return 1;
  bit_array_set_bit(b, 3);
  bit_array_to_str(b, text);
  expect_text("set_bit", text, "0001000000");

  bit_array_copy(c, 1, b, 0, 9); /* bit 3 lands at 4 */
  bit_array_shift_left(c, 2, 1); /* bits 0, 1 fill with ones, bit 4 moves to 6 */
  bit_array_to_str(c, text);
  expect_text("copy and shift", text, "1100001000");

  bit_array_interleave(d, b, c); /* even bits from b, odd bits from c */
  bit_array_to_str(d, text);
  expect_text("interleave", text, "01010010000001000000");

  bit_array_from_decimal(d, "1234567890123456789012345");
  bit_array_mul_uint64(d, 1000);
  bit_array_to_decimal(d, text, sizeof text);
  expect_text("decimal", text, "1234567890123456789012345000");

  if (bit_array_alloc(&embedded, 70) == NULL) return 1;
  bit_array_rset(&embedded, 100);
  if (bit_array_length(&embedded) != 101 || !bit_array_get_bit(&embedded, 100)) {
    fprintf(stderr, "rset did not grow the array to 101 bits\n");
    fails = 1;
  }
  bit_array_dealloc(&embedded);
  bit_array_free(d);
  bit_array_free(c);
  bit_array_free(b);
  if (fails) return 1;
  puts("c consumer ok");
  return 0;
}
