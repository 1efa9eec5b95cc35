// The standard streams every program of ours starts with. A program
// started with one of them closed (`>&-`, `2>&-`, or by a parent that
// closed it) would hand that number to the next file or pipe it opens, and
// then its own messages, or a child's redirected output, would land in
// that file or pipe.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open, so
// that they stay taken: reading gives end of file, writing is discarded.
// Call first thing in main. False if one could not be opened.
bool open_missing_standard_streams();
