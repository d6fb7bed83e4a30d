#pragma once

#include "Commands/CommandServices.h"

#include <QPointer>

namespace corvane {

class BridgeRuntimeModel;

// The script services of a dispatch, each holding the runtime weakly and answering its fallback once the
// runtime is gone.
void wireScriptServices(CommandServices::Scripts& scripts, const QPointer<BridgeRuntimeModel>& runtime);

} // namespace corvane
