/*
 * Holds one process-wide instance, built on first use and kept until exit.
 */
#include "platform/engine/engine_events.h"

namespace platform {

EngineEvents &EngineEvents::instance()
{
    static EngineEvents events;
    return events;
}

}  // namespace platform
