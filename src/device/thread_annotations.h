// Lock annotations, as documentation: the locks themselves carry no
// capability attribute, so clang's -Wthread-safety does not check them.
#pragma once

#if defined(__clang__)
#define NBF_GUARDED_BY(x) __attribute__((guarded_by(x)))
#else
#define NBF_GUARDED_BY(x)
#endif
