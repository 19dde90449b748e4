#pragma once
// Private to the POSIX file layer: signals held for the time of a save.

namespace posixfiles {

// SIGTERM, SIGHUP and SIGINT are noted from here on and delivered again by the matching release;
// SIGXFSZ is ignored meanwhile. Nested holds release at the outermost.
void HoldSignals();
void ReleaseSignals();

} // namespace posixfiles
