/* A stand-in for libjack in the race report test: built without the
 * sanitizer and named libjack.so, it races as libjack's own threads do,
 * through the C library's copy, between two threads it starts itself, or
 * with a caller that writes the buffer it copies into. */
#include <pthread.h>
#include <string.h>

char racing_buffer[64];
static char source[64];
static pthread_t copier;

static void* copy_again(void* unused)
{
    (void)unused;
    for (int i = 0; i < 10000; ++i) {
        volatile size_t size = sizeof racing_buffer;
        memcpy(racing_buffer, source, size);
    }
    return NULL;
}

/* Two threads of its own copy into the buffer at once. */
void race_within(void)
{
    pthread_t other;
    pthread_create(&copier, NULL, copy_again, NULL);
    pthread_create(&other, NULL, copy_again, NULL);
    pthread_join(copier, NULL);
    pthread_join(other, NULL);
}

/* One thread of its own copies into the buffer until race_joined(). */
void race_started(void) { pthread_create(&copier, NULL, copy_again, NULL); }
void race_joined(void) { pthread_join(copier, NULL); }
