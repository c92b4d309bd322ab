from zuro._bits import BitArray as BitArray, interleave as interleave

__all__ = ["BitArray", "interleave"]
