#pragma once
// The managed state that set-up registers once and every command may receive injected.

#include "vault/vault_store.hpp"

namespace quorvane {

struct CommandContext {
    SharedVaultStore state;  // the one shared store (injected argument `state`)
};

}  // namespace quorvane
