#pragma once
// The character starts of a text, and its size, walked over the whole string: a CR LF, a lone CR or LF,
// else what the code page takes. The oracle the text model's tests and fuzz target read the model against.
#include "platform/CodePage.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

inline std::vector<std::size_t> CharStarts(std::string_view text, const TCodePage& cp)
{
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < text.size();) {
        starts.push_back(pos);
        if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
            pos += 2;
        else if (text[pos] == '\r' || text[pos] == '\n')
            pos += 1;
        else
            pos += std::min(cp.CharLength(text, pos), text.size() - pos);
    }
    starts.push_back(text.size());
    return starts;
}
