"""zuro: packed bit arrays.

The extension module ``zuro._ba`` holds the ``bitarray`` type and ``bitarray_factory``; its shared
object also exports the C library ``bit_array_*`` for native callers.
"""
