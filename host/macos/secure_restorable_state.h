#pragma once

namespace orva::host {

// Makes the application's delegate tell AppKit that the window state it saves for restoration is
// written and read with secure coding. Call after the application object exists.
void supportSecureRestorableState();

}  // namespace orva::host
