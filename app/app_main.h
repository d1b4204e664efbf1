#pragma once

#if defined(ORVA_APP_BUILDING)
#define ORVA_APP_EXPORT __attribute__((visibility("default")))
#else
#define ORVA_APP_EXPORT
#endif

class QWidget;

namespace orva {

// Builds the application view inside the host's window.
ORVA_APP_EXPORT void appMain(QWidget* window);

}  // namespace orva
