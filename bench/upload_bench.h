#pragma once

namespace nbbench {

// The uploads over the USB full-speed timing model take about 3.6 s each, so
// their iteration count is fixed when the suite starts.
void registerUsbTimedUpload(int iterations);

}  // namespace nbbench
