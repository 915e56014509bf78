#!/usr/bin/env python3
"""Prints the constants of engine/Pow10.cpp as extended-precision hex literals.

Needs mpmath. Each value is rounded to a 64-bit significand.
"""
import mpmath as mp

mp.mp.prec = 200
FIRST, COUNT = -256, 1024  # table of 2^(n/128), n = FIRST .. FIRST + COUNT - 1


def ld_hex(x):
    sign = "-" if x < 0 else ""
    x = abs(x)
    e = int(mp.floor(mp.log(x, 2)))
    m = x / mp.mpf(2) ** e
    if m >= 2:
        m /= 2
        e += 1
    mant = int(mp.nint(m * 2**63))  # 64-bit significand
    if mant >= 2**64:
        mant //= 2
        e += 1
    return f"{sign}0x{mant:016x}p{e - 63:+d}L"


def split_hi(x, bits):
    e = int(mp.floor(mp.log(x, 2)))
    scale = mp.mpf(2) ** (bits - 1 - e)
    return mp.floor(x * scale) / scale


values = [ld_hex(mp.mpf(2) ** (mp.mpf(n) / 128)) for n in range(FIRST, FIRST + COUNT)]
print(f"// 2^(n/128), n = {FIRST} .. {FIRST + COUNT - 1}")
for i in range(0, COUNT, 4):
    print("    " + ", ".join(values[i:i + 4]) + ",")
h = mp.log10(2) / 128
hi = split_hi(h, 40)
print("// log10(2)/128 split:", ld_hex(hi), ld_hex(h - hi))
print("// ln(10)^k/k!, k = 1..7")
for k in range(1, 8):
    print(f"    {ld_hex(mp.log(10) ** k / mp.factorial(k))},")
