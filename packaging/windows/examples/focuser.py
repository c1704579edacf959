"""NBFocuser.dll from Python through ctypes: scan, read the model and
status, move to a position. 64-bit Python; NBFocuser.dll beside this file."""
import ctypes
import os
import sys

MAX_FOCUSERS = 32
NB_SUCCESS = 0


class Status(ctypes.Structure):
    _fields_ = [
        ("thermistorTemperature", ctypes.c_int32),  # hundredths of a degree Celsius
        ("sensorTemperature", ctypes.c_int32),      # -2**31: no reading
        ("statusByte8", ctypes.c_uint32),
        ("statusInt10", ctypes.c_uint32),
        ("statusByte9", ctypes.c_uint32),
        ("statusByte14", ctypes.c_uint32),
        ("statusByte15", ctypes.c_uint32),
        ("statusShort16", ctypes.c_uint32),
        ("statusShort18", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32 * 18),
        ("secondThermistorTemperature", ctypes.c_int32),
        ("statusByte39", ctypes.c_uint32),
    ]


lib = ctypes.CDLL(os.path.join(os.path.dirname(os.path.abspath(__file__)), "NBFocuser.dll"))
for name in ("NBFocuserScan", "NBFocuserGetSDKVersion", "NBFocuserGetProductModel",
             "NBFocuserGetStatus", "NBFocuserMoveTo"):
    getattr(lib, name).restype = ctypes.c_int

sdk = ctypes.create_string_buffer(32)
lib.NBFocuserGetSDKVersion(sdk)
count = ctypes.c_int(0)
ids = (ctypes.c_int * MAX_FOCUSERS)()
lib.NBFocuserScan(ctypes.byref(count), ids)
print(f"SDK {sdk.value.decode()}: {count.value} focuser(s)")
for i in range(count.value):
    model = ctypes.create_string_buffer(33)
    if lib.NBFocuserGetProductModel(ids[i], model) != NB_SUCCESS:
        continue
    status = Status()
    if lib.NBFocuserGetStatus(ids[i], ctypes.byref(status)) == NB_SUCCESS:
        print(f"{model.value.decode(errors='replace')}: {status.thermistorTemperature / 100:.2f} C")
sys.exit(0 if count.value and lib.NBFocuserMoveTo(ids[0], 1000) == NB_SUCCESS else 1)
