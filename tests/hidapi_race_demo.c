/* Two threads call hidapi's enumeration directly, without the library's
 * lock. Under ThreadSanitizer this shows the race in hidapi 0.13 that the
 * library's own lock (src/device/hid_backend.cpp) keeps out: each call frees
 * and replaces one global error string. */
#include <hidapi.h>
#include <pthread.h>
#include <stdio.h>

static void* enumerate(void* unused) {
    (void)unused;
    for (int i = 0; i < 20; ++i) hid_free_enumeration(hid_enumerate(0, 0));  /* any ids: the race is in the call itself */
    return NULL;
}

int main(void) {
    pthread_t a, b;
    pthread_create(&a, NULL, enumerate, NULL);
    pthread_create(&b, NULL, enumerate, NULL);
    pthread_join(a, NULL);
    pthread_join(b, NULL);
    puts("both enumerations finished");
    return 0;
}
