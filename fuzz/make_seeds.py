#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Each seed follows the input format its target reads (fuzz/scripted_bus.cpp,
fuzz/listed_bus.cpp, fuzz/package_fuzzer.cpp): a well-behaved start from
which the fuzzer mutates towards the odd cases."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Reply payload lengths, by command code (the library's catalogue).
REPLY_LENGTH = {0x01: 32, 0x02: 36, 0x03: 32, 0x04: 32, 0x05: 1, 0x06: 32, 0x07: 1, 0x10: 4,
                0x11: 1, 0x20: 3, 0x30: 18, 0x31: 1, 0x32: 14, 0x33: 1, 0x34: 1, 0x35: 1,
                0x36: 1, 0x37: 1, 0x38: 1, 0x39: 1, 0x3A: 40, 0x3B: 1, 0x3C: 40, 0x3D: 1}


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


# --- device_fuzzer: every answer of the bus in order ---------------------

def exchange(code, payload=b""):
    """Drain finds nothing, the write succeeds, the read returns 64 bytes."""
    frame = bytes([code, REPLY_LENGTH[code]]) + payload
    frame = frame.ljust(64, b"\0")
    return bytes([0, 2, 2, 63]) + frame


def text(s):
    return s.encode().ljust(32, b"\0")


def version(protocol):
    return struct.pack(">III", protocol, 0x01000000, 0x01020300) + b"Dec 22 2026 10:00:00".ljust(24, b"\0")


def construction(model, protocol):
    return bytes([1]) + exchange(0x01, text(model)) + exchange(0x02, version(protocol))


def args(number=500, data=b"Seed focuser"):
    return struct.pack(">i", number) + data.ljust(64, b"\0")


def every_export(model, protocol):
    gen2 = protocol > 0x10000300
    status, get_config, set_config = (0x3C, 0x3A, 0x3B) if gen2 else (0x32, 0x30, 0x31)
    ok = b"\0"
    out = b""
    out += args() + exchange(0x11, ok) + exchange(0x10, b"\0\0\x12\x34")  # NBFocuserOpen
    out += args()                                                          # NBFocuserClose
    out += args() + exchange(0x01, text(model))
    out += args() + exchange(0x02, version(protocol))
    for code in (0x35, 0x36, 0x37, 0x38, 0x34, 0x3D, 0x33):               # motion
        out += args() + exchange(code, ok)
    out += args() + exchange(status, bytes(range(40)))
    out += args() + exchange(get_config, bytes(range(40)))
    out += args() + exchange(set_config, ok)
    out += args() + exchange(0x03, text("NBF-SEED-0001"))
    out += args() + exchange(0x04, text("Seed focuser"))
    out += args() + exchange(0x05, ok)
    out += args() + exchange(0x06, text("NBF-SEED"))
    out += args() + exchange(0x07, ok)
    return out


EXPORTS = 19  # per-device exports the driver calls, each also with an unknown id


def device_seeds():
    level3 = bytes([4])
    write("device_fuzzer", "empty", b"")
    for name, model, protocol in (("lark-gen2", "NimboFocuserLark", 0x10000400),
                                  ("main-gen1", "NimboFocuser", 0x01000000)):
        seed = level3 + bytes([1]) + construction(model, protocol) + every_export(model, protocol)
        seed += args() * EXPORTS  # the unknown id: refused, no traffic
        seed += bytes([1]) + exchange(0x01, text(model))  # second round: the probe keeps it
        write("device_fuzzer", name, seed)
    # Two focusers, the second silent from the start.
    silent = bytes([1]) + bytes([0, 2, 0]) * 2
    write("device_fuzzer", "one-silent",
          level3 + bytes([2]) + construction("NimboFocuserLark", 0x10000400) + silent)


# --- enumeration_fuzzer: rounds of listed entries -------------------------

def entry(flags, choice):
    return bytes([flags, choice])


def enumeration_seeds():
    short = lambda k: entry(0, k)
    write("enumeration_fuzzer", "two-then-one", bytes([2]) + short(0) + short(1) + bytes([1]) + short(1))
    write("enumeration_fuzzer", "duplicates", bytes([4]) + short(3) + short(3) + entry(0x04, 3) + short(3))
    long_paths = b"".join(entry(2, (n << 3) | 1) for n in range(0, 32, 3))
    write("enumeration_fuzzer", "long-paths", bytes([11]) + long_paths)
    many = b"".join(entry(2, n) for n in range(40))
    write("enumeration_fuzzer", "forty", bytes([40]) + many + bytes([40]) + many)
    write("enumeration_fuzzer", "vanish-and-silence",
          bytes([3]) + short(0) + short(1) + short(2) + bytes([3]) + entry(0x08, 0) + entry(0x10, 1) + short(2))


# --- package_fuzzer: one firmware package ----------------------------------

def package(image, device_code=3, header_size=24, image_size=None, tag=0x7766626E, version=1):
    if image_size is None:
        image_size = len(image)
    header = struct.pack("<IIiIIi", tag, version, header_size, device_code, 0x01020300, image_size)
    return header.ljust(header_size, b"\xEE") + image


def package_seeds():
    image = bytes((i * 7 + 3) & 0xFF for i in range(100))
    write("package_fuzzer", "lark-100", package(image, 3))
    write("package_fuzzer", "main-100", package(image, 1))
    write("package_fuzzer", "header-32", package(image[:33], 1, header_size=32))
    write("package_fuzzer", "empty-image", package(b"", 3))
    write("package_fuzzer", "short", package(b"")[:15])
    write("package_fuzzer", "main-too-big", package(bytes(0x6801), 1))


device_seeds()
enumeration_seeds()
package_seeds()
