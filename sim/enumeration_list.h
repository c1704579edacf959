// hid_device_info lists built the way hidapi hands them out: a heap entry per
// device with a heap copy of its path, freed by the backend's own
// free-enumeration slot.
#pragma once

#include <hidapi.h>

namespace nbsim {

// Adds an entry at *tail (a null path leaves the entry without one) and moves
// tail to the entry's next link.
hid_device_info& appendEnumerationEntry(hid_device_info**& tail, const char* path, unsigned short vendorId,
                                        unsigned short productId);

// Frees a list built with appendEnumerationEntry.
void freeEnumerationList(hid_device_info* list);

}  // namespace nbsim
