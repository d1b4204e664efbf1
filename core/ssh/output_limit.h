#pragma once

#include <QtGlobal>

namespace orva {

// How much of each output stream one run keeps, in characters, and what happens past that.
struct OutputLimit {
    enum class Past {
        failRun,   // the run fails at once and its connection is closed (a probe)
        keepEnds,  // the run goes on; the start and the most recent output are kept (an operation)
    };
    qint64 perStream = 0;
    Past past = Past::keepEnds;
};

}  // namespace orva
