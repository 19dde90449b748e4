// The portable part of the edit area: whether the process has room for a text.
#include "platform/StdCtrls.h"

#include "platform/Memory.h"
#include "platform/SysUtils.h"

void TMemo::CheckMemoryFor(std::size_t bytes, std::size_t breaks, std::size_t held)
{
    // Room is left beyond the text for what a command needs besides it (a box, a dialog).
    constexpr std::size_t Headroom = std::size_t{32} << 20;
    const std::size_t cost = MemoryFor(bytes, breaks);
    const std::size_t wanted = (cost > held ? cost - held : 0) + Headroom;
    if (wanted > AvailableMemory())
        throw EOutOfMemory("Not enough memory for the text");
}
