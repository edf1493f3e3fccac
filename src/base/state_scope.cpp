/*
 * Destroys a scope's holders and keeps the process-wide pointers to the root scope and its view
 * context.
 */
#include "base/state_scope.h"

StateScope::~StateScope() {
    // A holder that its recipe reads is adopted first, so reverse order destroys the dependent one
    // before it.
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        auto entry = entries_.find(*it);
        if (entry != entries_.end()) entry->second.destroy();
    }
}

namespace root_state {
namespace {
// Becomes null when the scope is destroyed, so rootStateRef() then returns null.
QPointer<StateScope> g_scope;
QPointer<QObject> g_context;
}  // namespace

StateScope* rootStateRef() { return g_scope.data(); }
QObject* rootViewContext() { return g_context.data(); }
void setRootStateRef(StateScope* scope, QObject* viewContext) {
    g_scope = scope;
    g_context = viewContext;
}
}  // namespace root_state
