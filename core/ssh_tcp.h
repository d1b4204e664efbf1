#pragma once

#include <QString>

#include "settings.h"

namespace orva {

// Opens a TCP connection to host:port within `timeout` and returns the connected socket. Throws
// Failure with our own wording, the same on every system and in every locale: "Connection timed
// out", "Connection refused", "... unreachable", "Failed host lookup: '<host>'".
int connectTcp(const QString& host, int port, Milliseconds timeout);

}  // namespace orva
