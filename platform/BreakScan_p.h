#pragma once
// Private to the platform: the scans behind line-break normalising where CR and LF bytes are always
// breaks (LineBreaks.cpp), one plain and one of SSE2 vectors, and the count of a text's LF bytes.
//
// A lone break shows at the byte i where "byte i is CR" differs from "byte i + 1 is LF": a CR with no LF
// after it, or the byte before an LF with no CR before it. Either way one byte goes in after byte i: an
// LF after a lone CR, a CR before a lone LF. (An LF at the very start has no byte before it and is the
// caller's to handle; so is the last byte, which has no byte after it.)

#include "platform/LineBreaks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TBreakScan {
    // The lone breaks at the bytes [p, q) of a text that ends at end.
    std::size_t (*Count)(const char* p, const char* q, const char* end);
    // Copies [p, q) of a text that ends at end to dst; true when no lone break is among those bytes.
    bool (*CopyClean)(const char* p, const char* q, const char* end, char* dst);
    // The text from src to its end written from dst with the missing byte of each lone break put in;
    // dstEnd is exactly where that ends (some bytes beyond what is done may be written early, never
    // beyond dstEnd). Returns dstEnd.
    char* (*Rewrite)(const char* src, const char* end, char* dst, char* dstEnd);
    // The same for as much of the text as is quick to do without knowing where the output ends: src
    // moves on past what is done, and nothing is written at or beyond dstLimit. Returns where the output
    // of what is done ends.
    char* (*RewriteSome)(const char*& src, const char* end, char* dst, char* dstLimit);
    const char* Name;
};

// The plain one, and SSE2 where the build has it (else the plain one again).
const TBreakScan& BreakScanPlain();
const TBreakScan& BreakScanSse2();
// The one line breaks are made with.
const TBreakScan& BreakScanBest();

// The text with every break made CR LF, where breaks are bytes; through the given scan.
std::string NormalizeBreakBytes(std::string_view text, const TBreakScan& scan);
// The same on the string itself, left as it is where every break is CR LF already (false then).
bool NormalizeBreakBytesOf(std::string& text, const TBreakScan& scan);

// The byte after each LF byte of a text (CountLineFeeds counts them), offset by base. In a text whose
// breaks are bytes and all CR LF, those are where its lines start. Offsets of 32 bits: no text the edit
// area holds comes near 4 GiB.
void AppendLineFeedEnds(std::string_view text, std::size_t base, std::vector<std::uint32_t>& ends);
