// Must not build: the vault sits below the session road.
#include "sync/session.hpp"
