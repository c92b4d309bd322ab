# The library's sources, the one list every build uses: CMake (the libraries and the Python
# extensions), fuzz/build.sh, which reads the paths between the parentheses, and the cross suites,
# which build through CMake.  One path a line, relative to the repository root.
set(ZURO_LIB_SOURCES
  lib/bit_array/add.cpp
  lib/bit_array/bits.cpp
  lib/bit_array/copy.cpp
  lib/bit_array/fields.cpp
  lib/bit_array/io.cpp
  lib/bit_array/logic.cpp
  lib/bit_array/muldiv.cpp
  lib/bit_array/permute.cpp
  lib/bit_array/record.cpp
  lib/bit_array/regions.cpp
  lib/bit_array/search.cpp
  lib/bit_array/shift.cpp
  lib/bit_array/text_binary.cpp
  lib/bit_array/text_decimal.cpp
  lib/bit_array/text_hex.cpp
  lib/bit_array/kernels/aarch64.cpp
  lib/bit_array/kernels/dispatch.cpp
  lib/bit_array/kernels/portable.cpp
  lib/bit_array/kernels/x86_64.cpp
  lib/bit_array/kernels/x86_64_ntt_double.cpp
  lib/bit_array/natural/div.cpp
  lib/bit_array/natural/mul.cpp
  lib/bit_array/natural/natural.cpp
  lib/bit_array/natural/newton.cpp
  lib/bit_array/natural/ntt.cpp
  lib/bit_array/natural/ntt_double.cpp
  lib/bit_array/natural/toom.cpp
)
