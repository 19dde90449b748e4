#pragma once
// Buffers of a whole file. Touching a fresh buffer of 100 MB a page of 4 KiB at a time costs more than
// filling it; where the system has huge pages, such buffers ask for them before their first touch.

#include <cstddef>
#include <string>

// Asks for huge pages under [p, p + size) when that spans some; a small range or a system without them
// is left as it is. Only for memory not yet touched.
void AdviseHugePages(void* p, std::size_t size);

// A string of size zero bytes, its buffer advised as above first.
std::string BigString(std::size_t size);
