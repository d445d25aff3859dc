// Must not build: plain networking knows nothing of the vault.
#include "vault/vault_store.hpp"
