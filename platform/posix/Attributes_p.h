#pragma once
// Private to the POSIX file layer: a file's extended attributes given to another.

namespace posixfiles {

// The extended attributes of from, POSIX ACLs included, made exactly those of to.
bool CopyAttributes(int from, int to);

} // namespace posixfiles
