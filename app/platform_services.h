#pragma once

#include "core/model/settings.h"

namespace orva {

// The platform services the app hands to the installer controller: the application's documents
// folder and the URL opener. Each is set up on its own; one that is not available is left empty (the
// controller then answers with failure), a console message names it and the reason, and the other one
// is set up all the same.
PlatformServices platformServices();

}  // namespace orva
