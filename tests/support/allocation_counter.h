// Counts the heap allocations a stretch of code makes on the calling
// thread, the library's own (it allocates through the C heap) included.
// Linking this in replaces the C heap's entry points with counting ones
// that hand on to the C library, so it cannot be combined with a
// sanitizer, which replaces them too.
#pragma once

// Starts counting this thread's allocations from zero.
void start_counting_allocations();

// Stops counting; returns how many allocations were made since the start.
long stop_counting_allocations();
