// The AVX2 kernels; this file alone is compiled with -mavx2 -mpopcnt, and runs only where the processor
// has both.
#include "BreakScan.inc"

const TBreakScan& BreakScanAvx2Kernels()
{
    static const TBreakScan scan{Count, CopyClean, Rewrite, RewriteSome, "AVX2"};
    return scan;
}
