#pragma once

#include <QString>

#include "core/model/settings.h"

namespace orva {

class StopToken;

// Opens a TCP connection to host:port within `timeout` and returns the connected socket, tied to
// `stop` (the caller unties it before closing it). `host` must be a numeric address: no name is ever
// looked up, so nothing outside the time limit can hold the connect, and the address connected to
// is the one given. Throws Failure with our own wording, the same on every system and in every
// locale: "Connection timed out", "Connection refused", "... unreachable", "Failed host lookup:
// '<host>'" (for anything that is not a numeric address).
int connectTcp(const QString& host, int port, Milliseconds timeout, StopToken& stop);

}  // namespace orva
