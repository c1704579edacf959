// Lock annotations: checked by clang's -Wthread-safety, documentation elsewhere.
#pragma once

#if defined(__clang__)
#define NBF_GUARDED_BY(x) __attribute__((guarded_by(x)))
#else
#define NBF_GUARDED_BY(x)
#endif
