#pragma once
// Private to the platform: the local sockets the Qt backend knocks on at start-up, to say which display
// server does not answer. posix/ defines it; Linux only.

#include <string>

namespace sockets {

// True when something accepts a connection on the local (Unix domain) socket at path.
bool LocalSocketAnswers(const std::string& path);

} // namespace sockets
