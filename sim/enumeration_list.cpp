/*
 * Builds a linked hid_device_info list through a tail pointer and frees it, with new[] for each
 * path matched by delete[].
 */
#include "enumeration_list.h"

#include <cstring>

namespace nbsim {

hid_device_info& appendEnumerationEntry(hid_device_info**& tail, const char* path, unsigned short vendorId,
                                        unsigned short productId) {
    // Value-initialised, so next is null and the list is terminated after each append.
    auto* entry = new hid_device_info{};
    if (path) {
        const std::size_t size = std::strlen(path) + 1;
        entry->path = new char[size];
        std::memcpy(entry->path, path, size);
    }
    entry->vendor_id = vendorId;
    entry->product_id = productId;
    *tail = entry;
    tail = &entry->next;
    return *entry;
}

void freeEnumerationList(hid_device_info* list) {
    while (list) {
        hid_device_info* next = list->next;
        delete[] list->path;
        delete list;
        list = next;
    }
}

}  // namespace nbsim
