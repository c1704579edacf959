// The HID report descriptor the gadget presents: one vendor-page
// collection with a 64-byte input and a 64-byte output report, no report
// id, as the focuser's own firmware does. The host writes the frame behind
// report id 0, which the kernel strips; the frame arrives as 64 bytes.
#pragma once

#include <cstdint>

namespace nbgadget {

constexpr unsigned kReportLength = 64;

constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // usage page: vendor 0xFF00
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // collection: application
    0x15, 0x00,        //   logical minimum 0
    0x26, 0xFF, 0x00,  //   logical maximum 255
    0x75, 0x08,        //   report size: 8 bits
    0x95, kReportLength,  // report count
    0x09, 0x01,        //   usage 1
    0x81, 0x02,        //   input: data, variable, absolute
    0x95, kReportLength,
    0x09, 0x01,
    0x91, 0x02,        //   output: data, variable, absolute
    0xC0,              // end collection
};

}  // namespace nbgadget
