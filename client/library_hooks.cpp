#include "library_hooks.h"

#include "firmware/upgrade_progress.h"
#include "platform/platform.h"

namespace nbclient {

void setUploadProgressHook(UploadProgressHook hook) noexcept { nbf::setUpgradeProgress(hook); }

void setLogLineHook(LogLineHook hook) noexcept { nbf::platform::setLogSink(hook); }

}  // namespace nbclient
