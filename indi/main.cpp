// The one device object; libindidriver provides main() and the IS* entry points.
#include <memory>

#include "driver.h"

namespace {
std::unique_ptr<nbindi::NBFocuserDriver> driver(new nbindi::NBFocuserDriver());
}
