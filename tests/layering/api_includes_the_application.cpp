// Must not build: the node's API calls sit below the application.
#include "command_dispatch.hpp"
