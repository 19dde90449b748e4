#pragma once
// Memory for whole texts: how much the process can still take, and buffers of a whole file.
//
// Buffers of a whole file. Touching a fresh buffer of 100 MB a page at a time costs more than filling it:
// a whole file's buffer has its pages faulted in by several threads at once before it is filled.

#include <cstddef>
#include <string>

// Asks for huge pages under [p, p + size) when that spans some; a small range or a system without them
// is left as it is. Only for memory not yet touched.
void AdviseHugePages(void* p, std::size_t size);

// Gives the whole pages under [p, p + size) back to the system, for a buffer whose bytes there are no
// longer needed (they read as anything after); where the system cannot, the pages stay. A buffer copied
// into a new one a piece at a time is then never held twice.
void ReleasePages(void* p, std::size_t size);

// A string of size zero bytes, its pages faulted in as above first, with room for spare bytes more whose
// pages are left to their first use.
std::string BigString(std::size_t size, std::size_t spare = 0);

// Bytes the process can still take now: the least of what the limits set on it and on the group of
// processes it runs in leave (file pages not touched lately counted as free), and what the system has
// available, swap included.
std::size_t AvailableMemory();
